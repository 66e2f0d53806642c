#include "services/extended_arithmetic.h"

#include <cmath>

#include "services/error_stop.h"

namespace kestrune {

void stop_with_overflow(site where) {
    stop_with_error(error_overflow, where);
}

extended divide(extended a, extended b, site where) {
    if (b == 0.0L) {
        if (a == 0.0L || std::isnan(a)) stop_with_error(error_overflow, where);
        stop_with_error(error_division_by_zero, where);
    }
    return a / b;
}

extended square_root(extended x, site where) {
    if (x < 0.0L) stop_with_error(error_illegal_function_call, where);
    if (std::isnan(x)) stop_with_error(error_overflow, where);
    return std::sqrt(x);
}

extended natural_log(extended x, site where) {
    if (x <= 0.0L) stop_with_error(error_illegal_function_call, where);
    if (std::isnan(x)) stop_with_error(error_overflow, where);
    return std::log(x);
}

void sine_cosine(extended angle, extended* sine, extended* cosine, site where) {
    // The x87 sine and cosine reduce their argument only below 2^63; beyond that no bit of the
    // result would be meaningful.
    constexpr extended limit = 9223372036854775808.0L;
    if (!(std::fabs(angle) < limit)) stop_with_error(error_illegal_function_call, where);
    // The x87 instruction itself: the library's sincosl is a slower software routine, and for the
    // angles of the normal deviates (0 to 2 pi) both give the same singles.
    extended s = 0;
    extended c = 0;
    __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(angle));
    *sine = s;
    *cosine = c;
}

void set_extended_precision() {
    // Precision control 11 (64-bit significand), rounding control 00 (nearest), every exception
    // masked: faults are detected by the operations above, not by traps.
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u | 0x003Fu);
    __asm__ volatile("fldcw %0" : : "m"(control));
}

}  // namespace kestrune
