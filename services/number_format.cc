#include "services/number_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kestrune {
namespace {

using u128 = unsigned __int128;

// Leading digits held from a single's exact expansion (which has up to 112 significant digits
// for the smallest denormals). A template of 24 positions looks at most at digit B + 4 + D + 1.
constexpr int digit_capacity = 32;

// A magnitude as decimal digits: 0.d1 d2 d3 ... times 10^point, d1 nonzero. The digits are the
// exact expansion cut off (never rounded) where the layout stops needing them; past count they
// are zeros or were not asked for. Zero has count 0.
struct decimal_digits {
    char digits[digit_capacity];  // '0' to '9'
    int count;                    // held digits, trailing zeros dropped
    int point;                    // digits before the decimal point (negative: zeros after it)
};

// The digits a layout needs: the first `significant` digits, but none beyond the decimal place
// 10^-last_place. Every digit within both limits is held exactly.
struct digit_budget {
    int significant;
    int last_place;
};

// A single decoded once: its sign and the exact decimal digits of its magnitude.
struct decoded_single {
    decimal_digits magnitude;
    bool negative;  // less than zero; negative zero is zero
};

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value as exactly `width` digits ending just before `end` (leading zeros included).
void write_fixed_digits(std::uint64_t value, int width, char* end) {
    for (; width >= 2; width -= 2) {
        const auto pair = static_cast<unsigned>(value % 100);
        value /= 100;
        end -= 2;
        end[0] = digit_pairs[2 * pair];
        end[1] = digit_pairs[2 * pair + 1];
    }
    if (width == 1) *--end = static_cast<char>('0' + value % 10);
}

int count_digits(std::uint64_t value) {
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// Holds the leading digits of an expansion written at `text` (its first digit nonzero, `point`
// of its digits before the decimal point), as far as the budget goes.
void hold_digits(const char* text, int length, int point, digit_budget budget,
                 decimal_digits* out) {
    int count = std::min({length, budget.significant, point + budget.last_place, digit_capacity});
    count = std::max(count, 0);
    while (count > 0 && text[count - 1] == '0')
        --count;
    std::copy(text, text + count, out->digits);
    out->count = count;
    out->point = point;
}

// A nonzero integer below 2^128 (a single of 2^24 or more), 19 digits per 64-bit chunk.
void decode_integer(u128 value, digit_budget budget, decimal_digits* out) {
    constexpr std::uint64_t chunk = 10'000'000'000'000'000'000u;  // 10^19
    char text[40];
    char* end = text + sizeof text;
    int length = 0;
    while (value >= chunk) {
        const u128 quotient = value / chunk;
        write_fixed_digits(static_cast<std::uint64_t>(value - quotient * chunk), 19, end - length);
        length += 19;
        value = quotient;
    }
    const auto top = static_cast<std::uint64_t>(value);
    const int top_length = count_digits(top);
    write_fixed_digits(top, top_length, end - length);
    length += top_length;
    hold_digits(end - length, length, length, budget, out);
}

// significand * 2^-shift for shift 1 to 60, the range of realistic values: a binary fixed-point
// number whose integer part is written out, then one decimal at a time (times ten, the bits
// above the binary point are the next digit) until the budget or the expansion ends.
void decode_fixed_point(std::uint32_t significand, int shift, digit_budget budget,
                        decimal_digits* out) {
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    const std::uint64_t integer = std::uint64_t{significand} >> shift;
    std::uint64_t fraction = significand & mask;  // times 10 stays below 2^64
    char text[8 + digit_capacity];
    int length = 0;
    int point = 0;
    if (integer != 0) {
        length = count_digits(integer);
        write_fixed_digits(integer, length, text + length);
        point = length;
    }
    const int wanted = std::min(budget.significant, digit_capacity);
    for (int place = 1; fraction != 0 && place <= budget.last_place && length < wanted; ++place) {
        fraction *= 10;
        const auto digit = static_cast<char>('0' + (fraction >> shift));
        fraction &= mask;
        if (length == 0 && digit == '0') {
            --point;  // a zero leading the decimals of a value below 1
        } else {
            text[length++] = digit;
        }
    }
    hold_digits(text, length, point, budget, out);
}

// significand * 2^-shift for the small rest: it equals significand * 5^shift / 10^shift, whose
// digits are those of an integer, computed in base-10^9 limbs on the stack, least significant
// first. 2^24 * 5^149 has 112 digits, 13 limbs.
void decode_small(std::uint32_t significand, int shift, digit_budget budget, decimal_digits* out) {
    constexpr std::uint64_t limb_base = 1'000'000'000;
    constexpr int limb_capacity = 14;
    std::uint32_t limbs[limb_capacity] = {significand};  // significand < 2^24 < 10^9
    int used = 1;
    for (int power = shift; power > 0;) {
        const int step = std::min(power, 13);  // 5^13 * 10^9 plus carry stays within 64 bits
        std::uint64_t factor = 1;
        for (int i = 0; i < step; ++i)
            factor *= 5;
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t product = limbs[i] * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % limb_base);
            carry = product / limb_base;
        }
        while (carry != 0) {
            limbs[used++] = static_cast<std::uint32_t>(carry % limb_base);
            carry /= limb_base;
        }
        power -= step;
    }
    char text[limb_capacity * 9];
    const int top_length = count_digits(limbs[used - 1]);
    write_fixed_digits(limbs[used - 1], top_length, text + top_length);
    int length = top_length;
    for (int i = used - 2; i >= 0; --i) {
        write_fixed_digits(limbs[i], 9, text + length + 9);
        length += 9;
    }
    hold_digits(text, length, length - shift, budget, out);
}

// A single is significand * 2^exponent exactly; its digits come from the integer, fixed-point
// or limb route by the size of the exponent.
decoded_single decode_single(float value, digit_budget budget) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto biased = static_cast<int>((bits >> 23) & 0xff);
    std::uint32_t significand = bits & 0x7fffff;
    int exponent = -149;
    if (biased != 0) {
        significand |= 0x800000;
        exponent = biased - 150;
    }
    decoded_single decoded{};
    if (significand == 0) return decoded;
    decoded.negative = (bits >> 31) != 0;
    if (exponent >= 0) {
        decode_integer(u128{significand} << exponent, budget, &decoded.magnitude);
    } else if (exponent >= -60) {
        decode_fixed_point(significand, -exponent, budget, &decoded.magnitude);
    } else {
        decode_small(significand, -exponent, budget, &decoded.magnitude);
    }
    return decoded;
}

// The magnitude rounded to its first `keep` digits (keep <= 0: to the unit just above them),
// ties away from zero. keep must lie within the held capacity.
decimal_digits round_to_digits(const decimal_digits& exact, int keep) {
    decimal_digits rounded{};
    rounded.point = exact.point;
    if (exact.count == 0 || keep < 0) return rounded;
    // Perform rounding: the expansion is finite, so the dropped part is at least one half of
    // the last kept unit exactly when its first digit is 5 or more; then the magnitude goes up.
    const bool up = keep < exact.count && exact.digits[keep] >= '5';
    int count = std::min(keep, exact.count);
    std::copy(exact.digits, exact.digits + count, rounded.digits);
    if (up) {
        while (count > 0 && rounded.digits[count - 1] == '9')
            --count;
        if (count == 0) {
            rounded.digits[count++] = '1';  // the carry makes a new leading digit
            ++rounded.point;
        } else {
            ++rounded.digits[count - 1];
        }
    }
    while (count > 0 && rounded.digits[count - 1] == '0')
        --count;
    rounded.count = count;
    return rounded;
}

// Digit `index` of a decimal counted from its first digit; zeros on both sides.
char digit_at(const decimal_digits& number, int index) {
    return index >= 0 && index < number.count ? number.digits[index] : '0';
}

void put(number_text* text, char c) {
    text->chars[text->length++] = c;
}

void put_repeated(number_text* text, char c, int count) {
    for (int i = 0; i < count; ++i)
        put(text, c);
}

// I integer digits, the point and D decimals of a number whose decimal point comes after its
// first `point` digits.
void put_fixed(number_text* text, const decimal_digits& number, int point, int integer_digits,
               int decimals) {
    const int first = point - integer_digits;
    for (int i = 0; i < integer_digits; ++i)
        put(text, digit_at(number, first + i));
    put(text, '.');
    for (int i = 0; i < decimals; ++i)
        put(text, digit_at(number, point + i));
}

// "E", the exponent's sign and two digits of its magnitude.
void put_exponent(number_text* text, int exponent) {
    put(text, 'E');
    put(text, exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;  // at most 45
    put(text, static_cast<char>('0' + magnitude / 10));
    put(text, static_cast<char>('0' + magnitude % 10));
}

// A number in a field of B positions before the point: the blanks left free, the sign, a "0"
// where a position is left for it, or the overflow mark when the number needs more than B.
void put_in_field(number_text* text, const decimal_digits& number, int point, int integer_digits,
                  number_template format, bool negative) {
    const int needed = integer_digits + (negative ? 1 : 0);
    const int free_positions = format.before_point - needed;
    const bool leading_zero = integer_digits == 0 && free_positions >= 1;
    if (free_positions < 0) {
        put(text, '%');
    } else {
        put_repeated(text, ' ', free_positions - (leading_zero ? 1 : 0));
    }
    if (negative) put(text, '-');
    if (leading_zero) put(text, '0');
    put_fixed(text, number, point, integer_digits, format.after_point);
}

// Overflow beyond 4 positions: "%", then a mantissa of B - 1 integer digits and D decimals laid
// out in the same field, and its exponent.
void put_exponent_form(number_text* text, const decimal_digits& exact, number_template format,
                       bool negative) {
    const int integer_digits = format.before_point - 1;
    const int significant = std::max(integer_digits + format.after_point, 1);
    const decimal_digits rounded = round_to_digits(exact, significant);
    put(text, '%');
    put_in_field(text, rounded, integer_digits, integer_digits, format, negative);
    put_exponent(text, rounded.point - integer_digits);
}

number_template fitted(number_template format) {
    format.before_point = std::clamp(format.before_point, 1, 24);
    format.after_point = std::clamp(format.after_point, 0, 24 - format.before_point);
    return format;
}

}  // namespace

number_text format_free(float value) {
    // Seven digits and the one that decides their rounding.
    const decoded_single decoded = decode_single(value, {8, digit_capacity + 160});
    number_text text{};
    put(&text, decoded.negative ? '-' : ' ');
    if (decoded.magnitude.count == 0) {
        put(&text, '0');
        return text;
    }
    const decimal_digits rounded = round_to_digits(decoded.magnitude, 7);
    const int count = rounded.count;                  // n
    const int point = rounded.point;                  // n + e
    const int last_exponent = rounded.point - count;  // e
    if (last_exponent < -7 || last_exponent > 7 || point > 7) {
        put(&text, rounded.digits[0]);
        if (count > 1) {
            put(&text, '.');
            for (int i = 1; i < count; ++i)
                put(&text, rounded.digits[i]);
        }
        put_exponent(&text, point - 1);
    } else if (last_exponent >= 0) {
        for (int i = 0; i < count; ++i)
            put(&text, rounded.digits[i]);
        put_repeated(&text, '0', last_exponent);
    } else {
        // The integer digits (none below 1: no "0" is written before the point), the point,
        // the zeros that lead the decimals of a value below 0.1, the remaining digits.
        const int integer_digits = std::max(point, 0);
        for (int i = 0; i < integer_digits; ++i)
            put(&text, rounded.digits[i]);
        put(&text, '.');
        put_repeated(&text, '0', std::max(-point, 0));
        for (int i = integer_digits; i < count; ++i)
            put(&text, rounded.digits[i]);
    }
    return text;
}

number_text format_with_template(number_template format, float value) {
    format = fitted(format);
    // Down to the place after the last decimal; enough significant digits for the widest
    // positional text and for the exponent form.
    const decoded_single decoded = decode_single(
        value, {format.before_point + 4 + format.after_point + 1, format.after_point + 1});
    const decimal_digits& exact = decoded.magnitude;
    number_text text{};
    // Below this many digits before the point the positional form is at least possible; above it
    // even the unrounded value needs more than 4 extra positions, and rounding can only add one.
    const int widest = format.before_point + 4 - (decoded.negative ? 1 : 0);
    if (exact.count != 0 && exact.point > widest) {
        put_exponent_form(&text, exact, format, decoded.negative);
        return text;
    }
    const decimal_digits rounded = round_to_digits(exact, exact.point + format.after_point);
    const int integer_digits = rounded.count == 0 ? 0 : std::max(rounded.point, 0);
    if (integer_digits > widest) {
        put_exponent_form(&text, exact, format, decoded.negative);
        return text;
    }
    put_in_field(&text, rounded, rounded.point, integer_digits, format, decoded.negative);
    return text;
}

}  // namespace kestrune
