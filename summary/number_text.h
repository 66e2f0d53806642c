// The texts of numbers in the summary's renderers: a printf pattern into a string, a figure or
// a dash in a column, and the decimals that a round step needs.
#pragma once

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
// columns; a dash when it is not known or not finite.
std::string number_or_dash(bool known, double value, const char* pattern, int width);

// A number with no more decimals than a step of `step` needs (0.05 gives 2, 0.025 gives 3).
int decimals_for_step(double step);

}  // namespace kestrune::summary
