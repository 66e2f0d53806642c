#include "summary/population_values.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "app/answers_file.h"

namespace kestrune::summary {
namespace {

// Static: the summary reads one answers file, and its buffer is too large for the stack.
answers_file file;

std::string prompt_name(const dialogue_answers& answers) {
    switch (answers.stopped_at) {
        case dialogue_prompt::sample_count:
            return "the number of samples";
        case dialogue_prompt::variable_count:
            return "the number of variables";
        case dialogue_prompt::case_count:
            return "the number of cases";
        case dialogue_prompt::correlation:
            return "the correlation of X" + std::to_string(answers.stopped_pair_i) + " and X" +
                   std::to_string(answers.stopped_pair_j);
        case dialogue_prompt::none:
            break;
    }
    return "the end of the dialogue";
}

std::string_view trim_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool read_answers_correlations(const std::string& path, std::vector<double>& values,
                               std::string& error) {
    values.clear();
    switch (load_answers_file(path.c_str(), file)) {
        case answers_load::cannot_read:
            error = std::strerror(file.error_number);
            return false;
        case answers_load::too_large:
            error = "more than " + std::to_string(answers_file_limit) +
                    " bytes: not an answers file, which holds a few lines of keys";
            return false;
        case answers_load::loaded:
            break;
    }
    const dialogue_answers answers = read_dialogue_answers(file.bytes, file.length);
    switch (answers.end) {
        case answers_end::no_title_key:
            error = "empty: the title screen's key and the answers are missing";
            return false;
        case answers_end::input_past_end:
            error = "the answers end before " + prompt_name(answers) +
                    " is entered (kestrune stops there with \"Input past end of file\")";
            return false;
        case answers_end::break_key:
            error = "a Ctrl-C in the entry of " + prompt_name(answers) +
                    " (kestrune stops there with \"*Break*\")";
            return false;
        case answers_end::complete:
            break;
    }
    values.assign(answers.correlations, answers.correlations + answers.pair_count);
    return true;
}

bool parse_correlation_list(const std::string& text, std::vector<double>& values,
                            std::string& error) {
    values.clear();
    const std::string_view list = text;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = list.find(',', at);
        const std::string_view written =
            list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const std::string_view item = trim_blanks(written);
        double v = 0;
        const char* first = item.data();
        const char* last = first + item.size();
        if (first != last && *first == '+') ++first;
        const auto [end, failed] = std::from_chars(first, last, v);
        if (item.empty() || failed != std::errc() || end != last || !(v >= -1.0 && v <= 1.0)) {
            // Appended piece by piece: g++ 12 at -O3 takes "\"" + std::string(...) for an
            // overlapping copy (-Wrestrict) and fails the release build.
            std::string message(1, '"');
            message.append(written).append("\" is not a correlation from -1 to 1");
            error = std::move(message);
            return false;
        }
        values.push_back(v);
        if (comma == std::string_view::npos) return true;
        at = comma + 1;
    }
}

}  // namespace kestrune::summary
