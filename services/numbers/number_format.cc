#include "services/numbers/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

constexpr int fixed_point_place_limit = 27;  // 2^24 * 10^27 is below 2^115

// 10^0 to 10^27: the scales of the fixed-point decoding, and from 10^0 to 10^19 those that fit
// 64 bits.
constexpr std::array<u128, fixed_point_place_limit + 1> powers_of_ten = [] {
    std::array<u128, fixed_point_place_limit + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

constexpr int largest_power_of_ten_64 = 19;
static_assert(powers_of_ten[largest_power_of_ten_64] <= UINT64_MAX &&
              powers_of_ten[largest_power_of_ten_64 + 1] > UINT64_MAX);

constexpr std::uint64_t power_of_ten_64(int exponent) {
    return static_cast<std::uint64_t>(powers_of_ten[static_cast<std::size_t>(exponent)]);
}

// The number of digits of a nonzero value: from its bit width (1233 / 4096 ~ log10(2)), and one
// more when it reaches the next power of ten.
int count_digits(std::uint64_t value) {
    const int estimate = static_cast<int>((std::bit_width(value) * 1233) >> 12);  // at most 19
    return estimate + (value >= power_of_ten_64(estimate) ? 1 : 0);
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
    constexpr int chunk_digits = largest_power_of_ten_64;
    constexpr std::uint64_t chunk = power_of_ten_64(chunk_digits);
    char text[40];
    char* end = text + sizeof text;
    int length = 0;
    while (value >= chunk) {
        const u128 quotient = value / chunk;
        write_fixed_digits(static_cast<std::uint64_t>(value - quotient * chunk), chunk_digits,
                           end - length);
        length += chunk_digits;
        value = quotient;
    }
    const auto top = static_cast<std::uint64_t>(value);
    const int top_length = count_digits(top);
    write_fixed_digits(top, top_length, end - length);
    length += top_length;
    hold_digits(end - length, length, length, budget, out);
}

// significand * 2^-shift for shift 1 to 60, the range of realistic values, as the integer
// floor(significand * 10^places / 2^shift): its digits are the expansion cut after `places`
// decimals. The places come from the budget; for a budget of significant digits the leading
// digit's place is estimated from the binary exponent, with a margin of two digits for the
// estimate. Returns false when the digits would not fit 64 bits.
bool decode_fixed_point(std::uint32_t significand, int shift, digit_budget budget,
                        decimal_digits* out) {
    const int top_bit =
        static_cast<int>(std::bit_width(significand)) - 1 - shift;  // 2^top_bit <= value
    const int point_estimate = ((top_bit * 78913) >> 18) + 1;       // log10(2) ~ 78913 / 2^18
    const int places = std::min(budget.last_place, budget.significant - point_estimate + 2);
    if (places < 0 || places > fixed_point_place_limit) return false;
    const u128 scaled = (significand * powers_of_ten[static_cast<std::size_t>(places)]) >> shift;
    if (scaled >> 64 != 0) return false;
    const auto digits = static_cast<std::uint64_t>(scaled);
    if (digits == 0) {
        *out = decimal_digits{};  // nothing within the budget's places: zero to the layout
        return true;
    }
    char text[20];
    const int length = count_digits(digits);
    write_fixed_digits(digits, length, text + length);
    hold_digits(text, length, length - places, budget, out);
    return true;
}

// significand * 2^-shift for the rest: it equals significand * 5^shift / 10^shift, whose
// digits are those of an integer, computed in base-10^9 limbs on the stack, least significant
// first. 2^24 * 5^149 has 112 digits, 13 limbs.
void decode_by_limbs(std::uint32_t significand, int shift, digit_budget budget,
                     decimal_digits* out) {
    constexpr int limb_digits = 9;
    constexpr std::uint64_t limb_base = power_of_ten_64(limb_digits);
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
    char text[limb_capacity * limb_digits];
    const int top_length = count_digits(limbs[used - 1]);
    write_fixed_digits(limbs[used - 1], top_length, text + top_length);
    int length = top_length;
    for (int i = used - 2; i >= 0; --i) {
        write_fixed_digits(limbs[i], limb_digits, text + length + limb_digits);
        length += limb_digits;
    }
    hold_digits(text, length, length - shift, budget, out);
}

// A single's bits as the exact value significand * 2^exponent, with its sign. Infinities and
// NaNs come out with an exponent of 105, past every finite one.
struct single_parts {
    std::uint32_t significand;  // below 2^24; 0 for a zero
    int exponent;               // -149 .. 104 for finite values
    bool negative;              // less than zero; negative zero is zero
};

single_parts split_single(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto biased = static_cast<int>((bits >> 23) & 0xff);
    single_parts parts{bits & 0x7fffff, -149, false};
    if (biased != 0) {
        parts.significand |= 0x800000;
        parts.exponent = biased - 150;
    }
    parts.negative = (bits >> 31) != 0 && parts.significand != 0;
    return parts;
}

// The exact digits, from the integer, fixed-point or limb route by the size of the exponent and
// the budget.
decoded_single decode_single(float value, digit_budget budget) {
    const single_parts parts = split_single(value);
    decoded_single decoded{};
    if (parts.significand == 0) return decoded;
    decoded.negative = parts.negative;
    const int exponent = parts.exponent;
    if (exponent >= 0) {
        decode_integer(u128{parts.significand} << exponent, budget, &decoded.magnitude);
    } else if (exponent < -60 ||
               !decode_fixed_point(parts.significand, -exponent, budget, &decoded.magnitude)) {
        decode_by_limbs(parts.significand, -exponent, budget, &decoded.magnitude);
    }
    return decoded;
}

// The magnitude rounded to its first `keep` digits (keep <= 0: to the unit just above them),
// ties away from zero. keep must lie within the held capacity.
decimal_digits round_to_digits(const decimal_digits& exact, int keep) {
    decimal_digits rounded = exact;
    if (exact.count == 0 || keep < 0) {
        rounded.count = 0;
        return rounded;
    }
    // Perform rounding: the expansion is finite, so the dropped part is at least one half of
    // the last kept unit exactly when its first digit is 5 or more; then the magnitude goes up.
    const bool up = keep < exact.count && exact.digits[keep] >= '5';
    int count = std::min(keep, exact.count);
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

// The layout steps write at `out` and return the end of what they wrote.
char* put_repeated(char* out, char c, int count) {
    for (int i = 0; i < count; ++i)
        *out++ = c;
    return out;
}

// I integer digits, the point and D decimals of a number whose decimal point comes after its
// first `point` digits.
char* put_fixed(char* out, const decimal_digits& number, int point, int integer_digits,
                int decimals) {
    const int first = point - integer_digits;
    for (int i = 0; i < integer_digits; ++i)
        *out++ = digit_at(number, first + i);
    *out++ = '.';
    for (int i = 0; i < decimals; ++i)
        *out++ = digit_at(number, point + i);
    return out;
}

// "E", the exponent's sign and two digits of its magnitude.
char* put_exponent(char* out, int exponent) {
    const int magnitude = exponent < 0 ? -exponent : exponent;  // at most 45
    out[0] = 'E';
    out[1] = exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>('0' + magnitude / 10);
    out[3] = static_cast<char>('0' + magnitude % 10);
    return out + 4;
}

// A number in a field of B positions before the point: the blanks left free, the sign, a "0"
// where a position is left for it, or the overflow mark when the number needs more than B.
char* put_in_field(char* out, const decimal_digits& number, int point, int integer_digits,
                   number_template format, bool negative) {
    const int needed = integer_digits + (negative ? 1 : 0);
    const int free_positions = format.before_point - needed;
    const bool leading_zero = integer_digits == 0 && free_positions >= 1;
    if (free_positions < 0) {
        *out++ = '%';
    } else {
        out = put_repeated(out, ' ', free_positions - (leading_zero ? 1 : 0));
    }
    if (negative) *out++ = '-';
    if (leading_zero) *out++ = '0';
    return put_fixed(out, number, point, integer_digits, format.after_point);
}

// Overflow beyond 4 positions: "%", then a mantissa of B - 1 integer digits and D decimals laid
// out in the same field, and its exponent.
char* put_exponent_form(char* out, const decimal_digits& exact, number_template format,
                        bool negative) {
    const int integer_digits = format.before_point - 1;
    const int significant = std::max(integer_digits + format.after_point, 1);
    const decimal_digits rounded = round_to_digits(exact, significant);
    *out++ = '%';
    out = put_in_field(out, rounded, integer_digits, integer_digits, format, negative);
    return put_exponent(out, rounded.point - integer_digits);
}

void finish(number_text* text, const char* end) {
    text->length = static_cast<int>(end - text->chars);
}

number_template fitted(number_template format) {
    format.before_point = std::clamp(format.before_point, 1, 24);
    format.after_point = std::clamp(format.after_point, 0, 24 - format.before_point);
    return format;
}

// The templates' usual case, without the digit string: a value below 2^23 (a significand times
// 2^-shift, shift >= 1) in a template of at most 9 decimals whose rounded text fits the field.
// Then |value| * 10^D is exactly significand * 10^D / 2^shift, with the product below 2^54, and
// the text is the integer units = that quotient rounded, laid out from the right.
constexpr int field_decimals_limit = 9;
constexpr std::uint64_t product_bound = std::uint64_t{1} << 54;
static_assert((std::uint64_t{1} << 24) * power_of_ten_64(field_decimals_limit) < product_bound);

constexpr std::array<char, sizeof number_text{}.chars> field_blanks = [] {
    std::array<char, sizeof number_text{}.chars> blanks{};
    blanks.fill(' ');
    return blanks;
}();

template <int decimals>
bool put_rounded_in_field(int before_point, float value, number_text* text) {
    const single_parts parts = split_single(value);
    if (parts.exponent >= 0) return false;  // 2^23 and beyond, infinities and NaNs
    const std::uint64_t significand = parts.significand;
    const int shift = -parts.exponent;
    const bool negative = parts.negative;

    // Perform rounding by the rule of round_to_digits, half a unit or more away from zero: the
    // bit just below the units of the quotient is set exactly when the dropped part is at least
    // one half. From a shift of 64 on, the product is below half a unit. The test that guards
    // this path's agreement with the digit string, on every tie and its two neighbours:
    // NumberFormatTest.TiesAtTheLastDecimalAndTheirNeighboursMatchExactReference.
    constexpr std::uint64_t scale = power_of_ten_64(decimals);
    const std::uint64_t product = significand * scale;
    const std::uint64_t units =
        shift < 64 ? (product >> shift) + ((product >> (shift - 1)) & 1) : 0;

    const std::uint64_t integer = units / scale;
    const int integer_digits = integer == 0 ? 0 : count_digits(integer);
    const int free_positions = before_point - integer_digits - (negative ? 1 : 0);
    if (free_positions < 0) return false;  // the overflow forms

    // Blanks over the whole capacity, then right to left: the decimals, the point, the integer
    // digits, a "0" where a position is left for it, the sign.
    std::memcpy(text->chars, field_blanks.data(), sizeof text->chars);
    const int width = before_point + 1 + decimals;
    char* cursor = text->chars + width - decimals;
    write_fixed_digits(units - integer * scale, decimals, cursor + decimals);
    *--cursor = '.';
    write_fixed_digits(integer, integer_digits, cursor);
    cursor -= integer_digits;
    if (integer_digits == 0 && free_positions >= 1) *--cursor = '0';
    if (negative) *--cursor = '-';
    text->length = width;
    return true;
}

// One layout for each number of decimals, so that the scale is a constant.
using field_layout = bool (*)(int before_point, float value, number_text* text);
constexpr field_layout field_layouts[] = {
    put_rounded_in_field<0>, put_rounded_in_field<1>, put_rounded_in_field<2>,
    put_rounded_in_field<3>, put_rounded_in_field<4>, put_rounded_in_field<5>,
    put_rounded_in_field<6>, put_rounded_in_field<7>, put_rounded_in_field<8>,
    put_rounded_in_field<9>,
};
static_assert(std::size(field_layouts) == field_decimals_limit + 1);

bool put_in_field_directly(number_template format, float value, number_text* text) {
    if (format.after_point > field_decimals_limit) return false;
    return field_layouts[format.after_point](format.before_point, value, text);
}

}  // namespace

number_text format_free(float value) {
    // Seven digits and the one that decides their rounding.
    const decoded_single decoded = decode_single(value, {8, digit_capacity + 160});
    number_text text;
    char* out = text.chars;
    *out++ = decoded.negative ? '-' : ' ';
    if (decoded.magnitude.count == 0) {
        *out++ = '0';
        finish(&text, out);
        return text;
    }
    const decimal_digits rounded = round_to_digits(decoded.magnitude, 7);
    const int count = rounded.count;                  // n
    const int point = rounded.point;                  // n + e
    const int last_exponent = rounded.point - count;  // e
    if (last_exponent < -7 || last_exponent > 7 || point > 7) {
        *out++ = rounded.digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy(rounded.digits + 1, rounded.digits + count, out);
        }
        out = put_exponent(out, point - 1);
    } else if (last_exponent >= 0) {
        out = std::copy(rounded.digits, rounded.digits + count, out);
        out = put_repeated(out, '0', last_exponent);
    } else {
        // The integer digits (none below 1: no "0" is written before the point), the point,
        // the zeros that lead the decimals of a value below 0.1, the remaining digits.
        const int integer_digits = std::max(point, 0);
        out = std::copy(rounded.digits, rounded.digits + integer_digits, out);
        *out++ = '.';
        out = put_repeated(out, '0', std::max(-point, 0));
        out = std::copy(rounded.digits + integer_digits, rounded.digits + count, out);
    }
    finish(&text, out);
    return text;
}

number_text format_with_template(number_template format, float value) {
    format = fitted(format);
    number_text text;
    if (put_in_field_directly(format, value, &text)) return text;
    // Down to the place after the last decimal; enough significant digits for the widest
    // positional text and for the exponent form.
    const decoded_single decoded = decode_single(
        value, {format.before_point + 4 + format.after_point + 1, format.after_point + 1});
    const decimal_digits& exact = decoded.magnitude;
    // Below this many digits before the point the positional form is at least possible; above it
    // even the unrounded value needs more than 4 extra positions, and rounding can only add one.
    const int widest = format.before_point + 4 - (decoded.negative ? 1 : 0);
    if (exact.count != 0 && exact.point > widest) {
        finish(&text, put_exponent_form(text.chars, exact, format, decoded.negative));
        return text;
    }
    const decimal_digits rounded = round_to_digits(exact, exact.point + format.after_point);
    const int integer_digits = rounded.count == 0 ? 0 : std::max(rounded.point, 0);
    if (integer_digits > widest) {
        finish(&text, put_exponent_form(text.chars, exact, format, decoded.negative));
        return text;
    }
    finish(&text, put_in_field(text.chars, rounded, rounded.point, integer_digits, format,
                               decoded.negative));
    return text;
}

}  // namespace kestrune
