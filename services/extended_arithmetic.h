// Extended-precision evaluation of assignments: operands are widened to the x87 80-bit format,
// the expression is evaluated there, and the result is rounded to single once, at the store.
// Every fault of the arithmetic is detected here and ends the run with its error number.
#pragma once

#include <cfloat>
#include <source_location>

namespace kestrune {

static_assert(LDBL_MANT_DIG == 64, "extended precision must be the x87 80-bit format");
static_assert(sizeof(float) == 4 && FLT_MANT_DIG == 24, "single must be IEEE 754 binary32");

using extended = long double;
using site = std::source_location;

// Rounds to the nearest single. A NaN (an invalid operation that reached the store), an infinite
// value (overflow in the arithmetic) or a value beyond the largest single stops the run with
// "Overflow".
// Inline because it is on every store of every kernel: an out-of-line call would pass the
// 80-bit value through memory.
[[noreturn]] void stop_with_overflow(site where);
inline float store_single(extended value, site where = site::current()) {
    // A NaN stays a NaN and an infinite value stays infinite in the single, and a finite value
    // too large for a single rounds to infinity: one test on the stored value covers all three.
    const float stored = static_cast<float>(value);
    if (__builtin_isinf(stored) || __builtin_isnan(stored)) [[unlikely]] {
        stop_with_overflow(where);
    }
    return stored;
}

// a / b. A zero divisor stops the run: "Division by zero" for a nonzero dividend, "Overflow"
// (invalid operation) for 0 / 0.
extended divide(extended a, extended b, site where = site::current());

// Square root. A negative argument stops the run with "Illegal function call"; the root of -0
// is -0.
extended square_root(extended x, site where = site::current());

// Natural logarithm. Zero (a singularity) or a negative argument stops the run with
// "Illegal function call".
extended natural_log(extended x, site where = site::current());

// base raised to exponent 2.0, the squares of the numeric kernels. For this exponent the
// correctly rounded power is the product rounded once; a negative base gives the positive
// square, zero gives zero, and no error is raised for either.
inline extended square(extended base) {
    return base * base;
}

// Sine and cosine of one angle. An argument so large that no bit of the result is meaningful
// (a total loss of precision) stops the run with "Illegal function call".
void sine_cosine(extended angle, extended* sine, extended* cosine, site where = site::current());

// Sets the x87 unit to 64-bit precision and rounding to nearest; called once at start.
void set_extended_precision();

}  // namespace kestrune
