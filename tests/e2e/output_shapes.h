// What a whole run may leave behind in data.out and stats.out, and the input and the report
// line of a redirected run: shared by the end-to-end tests of file faults, kills and growth.
#pragma once

#include <string>
#include <vector>

#include "tests/support/text_pattern.h"

namespace kestrune::testing {

// The redirected input of a run: a key for the title screen, the three counts and a correlation
// of 0 for every pair. With correlations 0 the scores are the standard normal deviates
// themselves, all smaller than 10 in magnitude, so every data.out field has its template width.
inline std::string run_input(int samples, int variables, int cases) {
    std::string input = "x";
    for (int count : {samples, variables, cases})
        input.append(std::to_string(count)).append("\r");
    for (int pair = 0; pair < variables * (variables - 1) / 2; ++pair)
        input += "0\r";
    return input;
}

// The message of the report line that ends the transcript, or a description of what ends it.
inline std::string report_message(const std::string& transcript) {
    static const text_pattern report(
        "\r\n\r\n([^\r\n]+) in module KESTRUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
    const std::string end =
        transcript.substr(transcript.size() > 200 ? transcript.size() - 200 : 0);
    std::vector<std::string> match;
    if (report.found_in(end, &match)) return match[1];
    return "no report line at the end of: ..." + end;
}

// How a piece of new text divides: whole units (lines or blocks) and what follows the last one.
struct text_shape {
    int whole = 0;      // complete lines of data.out, or complete blocks of stats.out
    std::string torn;   // text after the last complete unit (empty when none)
    std::string fault;  // the first complete line that has no place in the shape, or empty
};

// Whether the `size` characters at `line` (without the line end) are one data.out line of
// `variables` variables (at most 10): per variable a field of template width, sign or blank, a
// digit, the point and the decimals, then its blank. Plain characters and pointers: the tests
// are unoptimized and check megabytes of lines this way, a call per character cost seconds.
inline bool is_data_line(const char* line, std::size_t size, int variables) {
    const std::size_t decimals = variables <= 7 ? 7 : 3;
    const std::size_t width = decimals + 4;
    if (size != width * static_cast<std::size_t>(variables)) return false;
    for (const char* field = line; field != line + size; field += width) {
        if ((field[0] != ' ' && field[0] != '-') || field[1] < '0' || field[1] > '9' ||
            field[2] != '.' || field[width - 1] != ' ') {
            return false;
        }
        for (const char* c = field + 3; c != field + 3 + decimals; ++c)
            if (*c < '0' || *c > '9') return false;
    }
    return true;
}

inline bool is_data_line(const std::string& line, int variables) {
    return is_data_line(line.data(), line.size(), variables);
}

inline text_shape shape_of_data_lines(const std::string& text, int variables) {
    text_shape shape;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (!is_data_line(text.data() + at, end - at, variables)) {
            shape.fault =
                "line " + std::to_string(shape.whole + 1) + ": " + text.substr(at, end + 2 - at);
            return shape;
        }
        ++shape.whole;
    }
    shape.torn = text.substr(at);
    return shape;
}

// The lines of one stats.out block of `variables` variables (at least 1), as patterns; the
// first one captures the sample number.
inline std::vector<std::string> block_line_patterns(int variables, int cases) {
    const std::string value = "%?-?[0-9]*\\.[0-9]+";
    const std::string free_value = "[ -][0-9]*\\.?[0-9]+(?:E[-+][0-9]+)? ";
    auto index = [](int i) { return std::to_string(i) + " "; };
    std::vector<std::string> lines = {"Sample  ([0-9]+)  of  [0-9]+ ",
                                      "Sample Size =  " + index(cases), ""};
    for (int i = 1; i <= variables; ++i)
        lines.push_back("Mean X " + index(i) + " = " + value);
    lines.push_back("");
    for (int i = 1; i <= variables; ++i)
        lines.push_back("Standard Deviation X " + index(i) + " = " + free_value);
    lines.push_back("");
    for (int i = 1; i <= variables; ++i) {
        for (int j = i + 1; j <= variables; ++j)
            lines.push_back("r X " + index(i) + "X " + index(j) + " = " + value);
    }
    lines.push_back("");
    lines.push_back("\\*{55}");
    lines.push_back("");
    return lines;
}

// stats.out blocks of one run, samples numbered from 1. The torn text holds the complete lines
// of an unfinished block (each in its place) and what follows them.
inline text_shape shape_of_stats_blocks(const std::string& text, int variables, int cases) {
    text_shape shape;
    std::size_t at = 0;
    std::size_t block_start = 0;
    // The patterns of the last shape asked for, compiled once for the many files a test checks.
    static int patterns_variables = 0;
    static int patterns_cases = 0;
    static std::vector<text_pattern> patterns;
    if (variables != patterns_variables || cases != patterns_cases) {
        patterns.clear();
        for (const std::string& pattern : block_line_patterns(variables, cases))
            patterns.emplace_back(pattern);
        patterns_variables = variables;
        patterns_cases = cases;
    }
    std::size_t line_in_block = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string one = text.substr(at, end - at);
        std::vector<std::string> match;
        if (!patterns[line_in_block].matches(one, &match) ||
            (line_in_block == 0 && match[1] != std::to_string(shape.whole + 1))) {
            shape.fault = "block " + std::to_string(shape.whole + 1) + " line " +
                          std::to_string(line_in_block + 1) + ": " + one;
            return shape;
        }
        if (++line_in_block == patterns.size()) {
            ++shape.whole;
            line_in_block = 0;
            block_start = end + 2;
        }
    }
    shape.torn = text.substr(block_start);
    return shape;
}

}  // namespace kestrune::testing
