#include "summary/argument_slips.h"

#include <sys/stat.h>

#include <cstdlib>

namespace kestrune::summary {
namespace {

bool names_a_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A decimal number as --corr takes it, or one with the comma of a list still after it.
bool number_text(std::string text) {
    if (!text.empty() && text.back() == ',') text.pop_back();
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == '\0' && text.find_first_of("0123456789") != std::string::npos;
}

}  // namespace

std::string find_argument_slip(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        const bool joined = arg.rfind("--corr=", 0) == 0;
        if (arg == "--corr" || joined) {
            // The list and the numbers after it that are not files: they were meant as one.
            std::string list = joined ? arg.substr(7) : i + 1 < args.size() ? args[i + 1] : "";
            std::string typed = list;
            std::size_t next = joined ? i + 1 : i + 2;
            for (; next < args.size() && number_text(args[next]) && !names_a_file(args[next]);
                 ++next) {
                typed += " " + args[next];
                list += (list.back() == ',' ? "" : ",") + args[next];
            }
            if (typed == list) continue;
            return "--corr " + typed +
                   ": the correlations are one argument, apart by commas: --corr " + list;
        }
        if (arg == "--runs" && i + 1 < args.size()) {
            const std::string& word = args[i + 1];
            if (word == "all" || word.empty() || word[0] == '-' || names_a_file(word)) continue;
            return "--runs " + word +
                   ": --runs takes no value but all (--runs all: every run side by side), and "
                   "there is no file " +
                   word;
        }
    }
    return "";
}

}  // namespace kestrune::summary
