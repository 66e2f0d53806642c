// The exact reference for number texts, shared by the number tests and the examples test: it
// shares no code with the program. The C library prints the exact expansion of the single, and
// the free format and the templates are rounded and laid out by hand from that text.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kestrune::testing {

// The single is widened to binary64 without loss; 160 decimals or 150 digits after the first
// hold every digit, so printf's own rounding never acts. Ties and above go away from zero: with
// exact digits that is "first dropped digit at least 5".

// Adds one unit to the last digit of a digit string; returns true when a new digit appears.
inline bool increment_digits(std::string* digits) {
    for (auto it = digits->rbegin(); it != digits->rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    digits->insert(digits->begin(), '1');
    return true;
}

// |value| rounded to `significant` digits: the digits and the exponent of the first one.
inline std::pair<std::string, int> reference_significant(float value, int significant) {
    char text[256];
    std::snprintf(text, sizeof text, "%.150e", std::fabs(static_cast<double>(value)));
    const std::string all = std::string(1, text[0]) + std::string(text + 2, 150);
    int exponent = std::atoi(std::strchr(text, 'e') + 1);
    std::string kept = all.substr(0, static_cast<std::size_t>(significant));
    if (all[static_cast<std::size_t>(significant)] >= '5' && increment_digits(&kept)) {
        kept.pop_back();
        ++exponent;
    }
    return {kept, exponent};
}

inline std::string reference_free(float value) {
    if (value == 0.0f) return " 0";
    auto [digits, first_exponent] = reference_significant(value, 7);
    while (digits.back() == '0')
        digits.pop_back();
    const int n = static_cast<int>(digits.size());
    const int e = first_exponent - n + 1;
    std::string text = value < 0 ? "-" : " ";
    if (std::abs(e) <= 7 && n + e <= 7) {
        if (e >= 0) return text + digits + std::string(static_cast<std::size_t>(e), '0');
        if (n + e >= 1) {
            return text + digits.substr(0, static_cast<std::size_t>(n + e)) + "." +
                   digits.substr(static_cast<std::size_t>(n + e));
        }
        return text + "." + std::string(static_cast<std::size_t>(-(n + e)), '0') + digits;
    }
    text += digits.substr(0, 1);
    if (n > 1) text.append(".").append(digits, 1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%+03d", first_exponent);
    return text + exponent;
}

// A template field of given integer digits and decimals: the blanks left free, the sign, a "0"
// where a position is left for it, or "%" first when the field is too narrow.
inline std::string reference_field(int before, const std::string& integer,
                                   const std::string& decimals, bool negative) {
    const int needed = static_cast<int>(integer.size()) + (negative ? 1 : 0);
    const std::string sign = negative ? "-" : "";
    const int free_positions = before - needed;
    if (free_positions < 0) return "%" + sign + integer + "." + decimals;
    if (integer.empty() && free_positions >= 1) {
        return std::string(static_cast<std::size_t>(free_positions - 1), ' ') + sign + "0." +
               decimals;
    }
    return std::string(static_cast<std::size_t>(free_positions), ' ') + sign + integer + "." +
           decimals;
}

// A "#" template of `before` positions, the point and `after` positions.
inline std::string reference_template(int before, int after, float value) {
    const bool negative = value < 0;
    char text[256];
    std::snprintf(text, sizeof text, "%.160f", std::fabs(static_cast<double>(value)));
    const std::string fixed = text;
    const std::size_t point = fixed.find('.');
    std::string kept =
        fixed.substr(0, point) + fixed.substr(point + 1, static_cast<std::size_t>(after));
    std::size_t integer_length = point;
    if (fixed[point + 1 + static_cast<std::size_t>(after)] >= '5' && increment_digits(&kept)) {
        ++integer_length;
    }
    std::string integer = kept.substr(0, integer_length);
    const std::string decimals = kept.substr(integer_length);
    integer.erase(0, integer.find_first_not_of('0'));  // all zeros: nothing left
    if (static_cast<int>(integer.size()) + (negative ? 1 : 0) - before <= 4) {
        return reference_field(before, integer, decimals, negative);
    }
    const int m = before - 1;
    const auto [digits, first_exponent] = reference_significant(value, m + after);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%+03d", first_exponent - m + 1);
    std::string result = "%";
    result += reference_field(before, digits.substr(0, static_cast<std::size_t>(m)),
                              digits.substr(static_cast<std::size_t>(m)), negative);
    return result + exponent;
}

}  // namespace kestrune::testing
