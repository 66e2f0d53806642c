#include "services/numbers/extended_arithmetic.h"

#include <cmath>

#include "services/errors.h"

namespace kestrune {

void stop_with_overflow(site where) {
    stop_with_error(error_overflow, where);
}

void stop_with_illegal_function_call(site where) {
    stop_with_error(error_illegal_function_call, where);
}

void stop_with_division_by_zero(site where) {
    stop_with_error(error_division_by_zero, where);
}

extended natural_log_by_library(extended x, site where) {
    if (x <= 0.0L) stop_with_error(error_illegal_function_call, where);
    if (std::isnan(x)) stop_with_error(error_overflow, where);
    return std::log(x);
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
