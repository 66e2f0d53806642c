#include "services/numbers/number_scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kestrune {
namespace {

using u128 = unsigned __int128;

constexpr int significant_digit_limit = 18;
constexpr int exponent_limit = 99'999;  // far past any single; keeps the sums in range

// The entry line and the reading position.
struct scan {
    std::string_view line;
    std::size_t at;
};

bool at_end(const scan& s) {
    return s.at >= s.line.size();
}

char peek(const scan& s) {
    return at_end(s) ? '\0' : s.line[s.at];
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void skip_blanks(scan* s) {
    while (!at_end(*s) && is_blank(peek(*s)))
        ++s->at;
}

// How a number's text ends: with no type suffix or with one ("!" single, "#" double, "%"
// integer, "&" long), then only blanks; or with other text, which makes the line no number.
enum class number_end {
    no_suffix,
    single_suffix,
    double_suffix,
    integer_suffix,
    long_suffix,
    other_text
};

number_end suffix_of(char c) {
    switch (c) {
        case '!':
            return number_end::single_suffix;
        case '#':
            return number_end::double_suffix;
        case '%':
            return number_end::integer_suffix;
        case '&':
            return number_end::long_suffix;
        default:
            return number_end::no_suffix;
    }
}

// The suffix, if any, and the end of the line: only blanks may follow.
number_end read_suffix_and_end(scan* s) {
    const number_end suffix = suffix_of(peek(*s));
    if (suffix != number_end::no_suffix) ++s->at;
    skip_blanks(s);
    return at_end(*s) ? suffix : number_end::other_text;
}

entry_value reject(entry_outcome outcome) {
    return {outcome, 0.0f};
}

// Rounding 2: a binary64 value to the nearest single, ties to even. From 2^128 - 2^103 on,
// halfway between the largest single and 2^128, the rounding would leave the singles: that, and
// so any value that reaches the largest binary64, is an overflow. Tiny values become denormals
// or zero quietly.
entry_value round_to_single(double value) {
    if (std::fabs(value) >= 0x1.ffffffp127) return reject(entry_outcome::overflow);
    return {entry_outcome::number, static_cast<float>(value)};
}

// "%" takes whole numbers from -32768 to 32767 and "&" from -2147483648 to 2147483647, written
// with digits only; "!" and "#" take any number.
bool suffix_fits(number_end suffix, bool whole_digits_only, std::int64_t whole) {
    if (suffix == number_end::integer_suffix) {
        return whole_digits_only && whole >= -32768 && whole <= 32767;
    }
    if (suffix == number_end::long_suffix) {
        return whole_digits_only && whole >= -2147483648LL && whole <= 2147483647LL;
    }
    return true;
}

// &H hexadecimal, &O octal, or octal from a digit right after the "&". Blanks end the digits,
// and the suffix must follow them directly. "&", "&H" and "&O" with no digits read as 0, as a
// decimal form without digits does; being written with no digits they take neither "%" nor "&".
// Up to FFFF the value is a 16-bit two's-complement integer; beyond, it stays positive.
entry_value convert_radix(scan* s) {
    ++s->at;  // the "&"
    int base = 8;
    const char letter = peek(*s);
    if (letter == 'H' || letter == 'h') {
        base = 16;
        ++s->at;
    } else if (letter == 'O' || letter == 'o') {
        ++s->at;
    }
    u128 value = 0;
    bool any_digit = false;
    bool too_large = false;  // 2^128 or more: beyond the singles
    for (;; ++s->at) {
        const char c = peek(*s);
        int digit = 16;
        if (is_digit(c)) digit = c - '0';
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit >= base) break;
        any_digit = true;
        const auto next = static_cast<unsigned>(digit);
        if (value > (~u128{0} - next) / static_cast<unsigned>(base)) too_large = true;
        if (!too_large) value = value * static_cast<unsigned>(base) + next;
    }
    const number_end suffix = read_suffix_and_end(s);
    if (suffix == number_end::other_text) return reject(entry_outcome::not_a_number);
    if (too_large) return reject(entry_outcome::overflow);
    const bool twos_complement = value >= 0x8000 && value <= 0xffff;
    // Rounding 1: the integer to binary64 (exact below 2^53).
    const double magnitude = static_cast<double>(value);
    const double number = twos_complement ? magnitude - 65536.0 : magnitude;
    const entry_value single = round_to_single(number);
    if (single.outcome != entry_outcome::number) return single;
    const std::int64_t whole =
        value > 0xffffffffu ? INT64_MAX : static_cast<std::int64_t>(number);  // exact below 2^32
    if (!suffix_fits(suffix, any_digit, whole)) return reject(entry_outcome::type_mismatch);
    return single;
}

// A decimal form as read: the first 18 significant digits as an integer, times ten to
// (scale + exponent).
struct decimal_form {
    bool negative;
    std::uint64_t significand;
    int held;              // significant digits in significand
    int scale;             // powers of ten for digits dropped before the point or held after it
    int exponent;          // the written exponent, signed, bounded by exponent_limit
    bool any_digit;        // a digit before the exponent letter
    bool point;            // a decimal point was written
    bool exponent_letter;  // E or D was written
};

void take_digit(decimal_form* form, int digit) {
    form->any_digit = true;
    if (form->held == 0 && digit == 0) {
        if (form->point && form->scale > -exponent_limit) --form->scale;  // leads the decimals
    } else if (form->held < significant_digit_limit) {
        form->significand = form->significand * 10 + static_cast<unsigned>(digit);
        ++form->held;
        if (form->point) --form->scale;
    } else if (!form->point && form->scale < exponent_limit) {
        ++form->scale;  // a digit past the 18th counts for the magnitude only
    }
}

// Sign, digits with one point, and an exponent; blanks anywhere in between are skipped. Reading
// stops at the first character that cannot continue the form.
void read_decimal_form(scan* s, decimal_form* form) {
    const char sign = peek(*s);
    if (sign == '+' || sign == '-') {
        form->negative = sign == '-';
        ++s->at;
    }
    for (;; ++s->at) {
        skip_blanks(s);
        const char c = peek(*s);
        if (is_digit(c)) {
            take_digit(form, c - '0');
        } else if (c == '.' && !form->point) {
            form->point = true;
        } else {
            break;
        }
    }
    const char letter = peek(*s);
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return;
    form->exponent_letter = true;
    ++s->at;
    skip_blanks(s);
    bool negative_exponent = false;
    if (peek(*s) == '+' || peek(*s) == '-') negative_exponent = s->line[s->at++] == '-';
    for (;; ++s->at) {
        skip_blanks(s);
        const char c = peek(*s);
        if (!is_digit(c)) break;
        if (form->exponent < exponent_limit) form->exponent = form->exponent * 10 + (c - '0');
    }
    if (negative_exponent) form->exponent = -form->exponent;
}

// Rounding 1: the decimal to the nearest binary64, correctly rounded by strtod from a
// normalised text "<digits>e<exponent>" built here (no point, so no locale enters). Magnitudes
// from 10^39 are an overflow and below 10^-60 zero before any rounding: both are far past the
// singles, and strtod never meets its own overflow or underflow.
entry_value convert_decimal_value(const decimal_form& form) {
    if (form.significand == 0) return {entry_outcome::number, 0.0f};
    const int power = form.scale + form.exponent;
    const int leading_power = form.held - 1 + power;
    if (leading_power >= 39) return reject(entry_outcome::overflow);
    if (leading_power < -60) return {entry_outcome::number, form.negative ? -0.0f : 0.0f};
    char text[40];
    int length = 0;
    if (form.negative) text[length++] = '-';
    char digits[20];
    int count = 0;
    for (std::uint64_t rest = form.significand; rest != 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    while (count > 0)
        text[length++] = digits[--count];
    text[length++] = 'e';
    if (power < 0) text[length++] = '-';
    for (int rest = power < 0 ? -power : power; rest != 0 || count == 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
    return round_to_single(std::strtod(text, nullptr));
}

entry_value convert_decimal(scan* s) {
    decimal_form form{};
    read_decimal_form(s, &form);
    const number_end suffix = read_suffix_and_end(s);
    if (suffix == number_end::other_text) return reject(entry_outcome::not_a_number);
    const entry_value single = convert_decimal_value(form);
    if (single.outcome != entry_outcome::number) return single;
    const bool digits_only = form.any_digit && !form.point && !form.exponent_letter;
    std::int64_t whole = INT64_MAX;  // more than ten digits: beyond both ranges
    if (form.held + form.scale <= 10) {
        whole = static_cast<std::int64_t>(form.significand);
        for (int i = 0; i < form.scale; ++i)
            whole *= 10;
        if (form.negative) whole = -whole;
    }
    if (!suffix_fits(suffix, digits_only, whole)) return reject(entry_outcome::type_mismatch);
    return single;
}

}  // namespace

// A line that is not a number is rejected before its value is looked at; an overflowing value
// is reported before a suffix that would not fit it.
entry_value convert_entry(std::string_view line) {
    scan s{line, 0};
    skip_blanks(&s);
    if (peek(s) == '&') return convert_radix(&s);
    return convert_decimal(&s);
}

}  // namespace kestrune
