// Extended-precision evaluation of assignments: operands are widened to the x87 80-bit format,
// the expression is evaluated there, and the result is rounded to single once, at the store.
// Every fault of the arithmetic is detected here and ends the run with its error number.
#pragma once

#include <cfloat>

#include "services/errors.h"

namespace kestrune {

static_assert(LDBL_MANT_DIG == 64, "extended precision must be the x87 80-bit format");
static_assert(sizeof(float) == 4 && FLT_MANT_DIG == 24, "single must be IEEE 754 binary32");

using extended = long double;
using site = code_location;

// The smallest magnitude that rounds to an infinite single when rounding to nearest (the mode
// set_extended_precision sets): halfway between the largest single and 2^128, a tie that goes
// to the even 2^128.
inline constexpr extended single_overflow_threshold = 0x1.ffffffp127L;
static_assert(single_overflow_threshold == extended(FLT_MAX) + 0x1p103L);

// A NaN stays a NaN and an infinite value stays infinite in the single, and a finite value from
// the threshold on rounds to infinity: one comparison, false for a NaN, covers all three. It is
// made on the extended value, so that it need not wait for the rounded single.
[[nodiscard]] inline bool rounds_beyond_single(extended value) {
    return !(__builtin_fabsl(value) < single_overflow_threshold);
}

// Rounds to the nearest single. A NaN (an invalid operation that reached the store), an infinite
// value (overflow in the arithmetic) or a value beyond the largest single stops the run with
// "Overflow".
// Inline because it is on every store of every kernel: an out-of-line call would pass the
// 80-bit value through memory.
[[noreturn]] void stop_with_overflow(site where);
inline float store_single(extended value, site where = site::current()) {
    if (rounds_beyond_single(value)) [[unlikely]]
        stop_with_overflow(where);
    return static_cast<float>(value);
}

// store_single for a single that lives in memory, typically a running sum: the x87 unit rounds
// straight into it, and the next term reads it back from there.
inline void store_single_into(float& target, extended value, site where = site::current()) {
    if (rounds_beyond_single(value)) [[unlikely]]
        stop_with_overflow(where);
    __asm__("fstps %0" : "=m"(target) : "t"(value) : "st");
}

// The stops of the operations below, out of line: they are never on the way of a result.
[[noreturn]] void stop_with_illegal_function_call(site where);
[[noreturn]] void stop_with_division_by_zero(site where);

// a / b. A zero divisor stops the run: "Division by zero" for a nonzero dividend, "Overflow"
// (invalid operation) for 0 / 0.
inline extended divide(extended a, extended b, site where = site::current()) {
    if (b == 0.0L) [[unlikely]] {
        if (a == 0.0L || a != a) stop_with_overflow(where);
        stop_with_division_by_zero(where);
    }
    return a / b;
}

// Square root. A negative argument stops the run with "Illegal function call"; the root of -0
// is -0.
inline extended square_root(extended x, site where = site::current()) {
    if (!(x >= 0.0L)) [[unlikely]] {
        if (x < 0.0L) stop_with_illegal_function_call(where);
        stop_with_overflow(where);  // a NaN
    }
    return __builtin_sqrtl(x);
}

// Natural logarithm. Zero (a singularity) or a negative argument stops the run with
// "Illegal function call".
extended natural_log_by_library(extended x, site where);
inline extended natural_log(extended x, site where = site::current()) {
    if (!(x > 0.0L && x < 1.0L)) return natural_log_by_library(x, where);
    // Between 0 and 1, the range of the uniform values, the same x87 instructions as the C
    // library's logarithm, chosen the same way, without its call: ln 2 * log2(x), or near 1,
    // where x - 1 (exact) holds the digits that matter, ln 2 * log2(1 + (x - 1)).
    extended ln2 = 0;
    __asm__("fldln2" : "=t"(ln2));
    const extended below_one = x - 1.0L;
    extended result = 0;
    // The switch-over point is the binary64 value 0.29, widened.
    if (-below_one <= static_cast<extended>(0.29)) {
        __asm__("fyl2xp1" : "=t"(result) : "0"(below_one), "u"(ln2) : "st(1)");
    } else {
        __asm__("fyl2x" : "=t"(result) : "0"(x), "u"(ln2) : "st(1)");
    }
    return result;
}

// base raised to exponent 2.0, the squares of the numeric kernels. For this exponent the
// correctly rounded power is the product rounded once; a negative base gives the positive
// square, zero gives zero, and no error is raised for either.
inline extended square(extended base) {
    return base * base;
}

// Sine and cosine of one angle. An argument so large that no bit of the result is meaningful
// (a total loss of precision) stops the run with "Illegal function call".
inline void sine_cosine(extended angle, extended* sine, extended* cosine,
                        site where = site::current()) {
    // The x87 sine and cosine reduce their argument only below 2^63; beyond that no bit of the
    // result would be meaningful.
    if (!(__builtin_fabsl(angle) < 0x1p63L)) [[unlikely]]
        stop_with_illegal_function_call(where);
    // The x87 instruction itself: the library's sincosl is a slower software routine, and for
    // the angles of the normal deviates (0 to 2 pi) both give the same singles.
    extended s = 0;
    extended c = 0;
    __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(angle));
    *sine = s;
    *cosine = c;
}

// Sets the x87 unit to 64-bit precision and rounding to nearest; called once at start.
void set_extended_precision();

}  // namespace kestrune
