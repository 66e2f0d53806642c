// The texts of numbers in the summary's renderers: a printf pattern into a string, a figure or
// a dash in a column, and the decimals that a round step needs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kestrune::summary {

// The renderers' patterns are literals that fit 512 bytes; a longer text is cut there.
template <typename... T>
std::string format_text(const char* pattern, T... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// `value` through `pattern` (which takes the width, then the value), right-aligned in `width`
// columns; a dash when it is not known or not finite. A figure that rounds to zero is written
// without a minus sign.
std::string number_or_dash(bool known, double value, const char* pattern, int width);

// A figure with 7 decimals, or with 5 significant digits where 7 decimals would show fewer
// (an sd of 0.0000269 is 0.000026905); as number_or_dash otherwise.
std::string figure_or_dash(bool known, double value, int width);

// A population value as it was given: the shortest text that reads back as the same single
// when the value is one (an answers file's entries are), as the same double otherwise.
std::string given_value_text(double value);

// "1 sample", "2 samples": a count with its noun, plural unless it is one.
std::string count_text(std::size_t count, const char* noun);

// A number with no more decimals than a step of `step` needs (0.05 gives 2, 0.025 gives 3).
int decimals_for_step(double step);

}  // namespace kestrune::summary
