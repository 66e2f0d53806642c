/*
 * Fills a vector with correlations from one of two sources, an answers file or a comma-separated
 * text. Both functions empty the vector first and return false with a message on failure. The
 * file's values are copied only after both the load and the dialogue have passed their checks,
 * whereas the list adds each number as it is parsed, so a failed list leaves the numbers before
 * the bad one.
 */
#include "summary/population_values.h"

#include <charconv>
#include <utility>

#include "app/answers_file.h"

namespace kestrune::summary {
namespace {

// Static: the summary reads one answers file, and its buffer is too large for the stack.
answers_file file;

// A text of blanks alone gives an empty view. Past that test a last non-blank character must
// exist.
std::string_view trim_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool read_answers_correlations(const std::string& path, std::vector<double>& values,
                               std::string& error) {
    values.clear();
    // An empty message means success, here and for the end of the dialogue below.
    error = answers_load_problem(load_answers_file(path.c_str(), file), file);
    if (!error.empty()) return false;
    const dialogue_answers answers = read_dialogue_answers(file.bytes, file.length);
    error = answers_end_problem(answers);
    if (!error.empty()) return false;
    values.assign(answers.correlations, answers.correlations + answers.pair_count);
    return true;
}

bool parse_correlation_list(const std::string& text, std::vector<double>& values,
                            std::string& error) {
    values.clear();
    const std::string_view list = text;
    std::size_t at = 0;
    // At least one item is examined, so an empty text is refused, and so is "0.5," for the empty
    // item after its comma.
    while (true) {
        const std::size_t comma = list.find(',', at);
        const std::string_view written =
            list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const std::string_view item = trim_blanks(written);
        double v = 0;
        const char* first = item.data();
        const char* last = first + item.size();
        // from_chars accepts a leading minus but no plus.
        if (first != last && *first == '+') ++first;
        const auto [end, failed] = std::from_chars(first, last, v);
        // The end test refuses trailing characters, as in "0.5x". The range is written as a
        // negation so that NaN, which from_chars can parse, fails it too.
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
