/*
 * Formats doubles with printf patterns or std::to_chars and returns them as strings. The column
 * functions check for an unknown or non-finite value first and give a right-aligned dash for it.
 * Fixed-point and shortest texts then go through one helper that removes the minus sign from a
 * zero.
 */
#include "summary/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kestrune::summary {

namespace {

// "-0.000" and the like: a negative figure that printed as zero loses its sign; a text laid
// out in a column keeps its width.
std::string without_negative_zero(std::string text, bool in_column) {
    const std::size_t minus = text.find('-');
    if (minus == std::string::npos) return text;
    const std::size_t end = text.find_first_of("eE", minus);
    // The exponent is left out of the test, so that the digits of "-0.0e+05" still count as zero.
    const std::string_view mantissa = std::string_view(text).substr(
        minus + 1, end == std::string::npos ? std::string::npos : end - minus - 1);
    if (mantissa.find_first_not_of("0.") != std::string_view::npos) return text;
    // The blank goes in front of the padding: "  -0.000" becomes "   0.000", eight characters both
    // times.
    std::string out = in_column ? " " : "";
    out.append(text, 0, minus);
    out.append(text, minus + 1);
    return out;
}

}  // namespace

std::string number_or_dash(bool known, double value, const char* pattern, int width) {
    if (known && std::isfinite(value))
        return without_negative_zero(format_text(pattern, width, value), true);
    return format_text("%*s", width, "-");
}

std::string figure_or_dash(bool known, double value, int width) {
    constexpr int digits = 5;
    if (!known || !std::isfinite(value)) return format_text("%*s", width, "-");
    const double size = std::fabs(value);
    int decimals = 7;
    // Zero has no logarithm and keeps 7 decimals. For 0.0000269 the floor of log10 is -5, so
    // decimals is 5 - 1 + 5 = 9.
    if (size > 0)
        decimals = std::max(7, digits - 1 - static_cast<int>(std::floor(std::log10(size))));
    // Too many places for the column: the exponent form.
    if (decimals + 3 > width) return format_text("%*.*e", width, digits - 1, value);
    return without_negative_zero(format_text("%*.*f", width, decimals, value), true);
}

std::string given_value_text(double value) {
    char text[32];
    const auto single = static_cast<float>(value);
    // A single such as 0.1f, widened to double, would otherwise print the digits of its rounding
    // error instead of "0.1".
    const auto [end, error] = static_cast<double>(single) == value
                                  ? std::to_chars(text, text + sizeof text, single)
                                  : std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return format_text("%g", value);
    return without_negative_zero(std::string(text, end), false);
}

std::string count_text(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int decimals_for_step(double step) {
    for (int d = 0; d < 12; ++d) {
        const double scaled = step * std::pow(10.0, d);
        // For 0.025 the scaled values are 0.025, 0.25, 2.5 and 25, and the first whole one gives
        // 3. The tolerance absorbs binary rounding.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
    }
    return 12;
}

}  // namespace kestrune::summary
