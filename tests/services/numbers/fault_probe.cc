// Commits the arithmetic operation named by its argument through the extended arithmetic unit
// and prints the stored result when it does not fault.
#include <cstdio>
#include <cstring>

#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/numbers/extended_arithmetic.h"

using namespace kestrune;

namespace {

// Read through volatile so that the compiler cannot fold the faulting operation away.
volatile float zero = 0.0f;
volatile float one = 1.0f;
volatile float largest = 3.4028235e38f;

void show(float value) {
    // Hexadecimal floating output is exact and keeps the sign of zero, so 9 prints as 0x1.2p+3 and
    // -0 as -0x0p+0.
    std::printf("%a\n", static_cast<double>(value));
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 sets a wrong call apart from a fault report, which the tests expect to end with
    // status 0.
    if (argc != 2) return 2;
    set_extended_precision();
    start_console();
    const char* name = argv[1];
    const extended x0 = zero;
    const extended x1 = one;
    if (!std::strcmp(name, "sqrt_negative")) show(store_single(square_root(-x1)));
    if (!std::strcmp(name, "sqrt_minus_zero")) show(store_single(square_root(-x0)));
    if (!std::strcmp(name, "log_zero")) show(store_single(natural_log(x0)));
    if (!std::strcmp(name, "log_negative")) show(store_single(natural_log(-x1)));
    if (!std::strcmp(name, "zero_by_zero")) show(store_single(divide(x0, x0)));
    if (!std::strcmp(name, "one_by_zero")) show(store_single(divide(x1, x0)));
    if (!std::strcmp(name, "store_overflow")) show(store_single(extended(largest) * 2.0L));
    if (!std::strcmp(name, "store_largest")) show(store_single(extended(largest)));
    // Halfway between the largest single and 2^128, and the extended value just below it.
    const extended halfway = extended(largest) + 0x1p103L;
    // With a 64-bit significand, neighbouring extended values between 2^127 and 2^128 lie 2^64
    // apart, so this is the next one below 2^128 - 2^103.
    const extended below_halfway = halfway - 0x1p64L;
    if (!std::strcmp(name, "store_halfway")) show(store_single(halfway));
    if (!std::strcmp(name, "store_below_halfway")) show(store_single(below_halfway));
    float target = 0.0f;
    if (!std::strcmp(name, "store_into_halfway")) store_single_into(target, -halfway);
    if (!std::strcmp(name, "store_into_below_halfway")) store_single_into(target, -below_halfway);
    // The plain division makes the NaN without going through divide, so the store is what has to
    // deal with it.
    if (!std::strcmp(name, "store_into_nan")) store_single_into(target, x0 / x0);
    // Ten characters cover the shared prefix of the three store_into names; target is printed only
    // if the store returned.
    if (!std::strncmp(name, "store_into", 10)) show(target);
    if (!std::strcmp(name, "infinity_minus_infinity")) {
        // The square is about 1.2e77, and times 1e4900 it passes the extended maximum near
        // 1.2e4932, giving infinity; subtracting it from itself is then invalid.
        const extended huge = extended(largest) * extended(largest) * 1e4900L;
        show(store_single(huge - huge));
    }
    if (!std::strcmp(name, "square_negative")) show(store_single(square(-3.0L * x1)));
    if (!std::strcmp(name, "square_zero")) show(store_single(square(-x0)));
    if (!std::strcmp(name, "sine_huge")) {
        extended s = 0;
        extended c = 0;
        sine_cosine(x1 * 1e30L, &s, &c);
        show(store_single(s));
    }
    // 1e-50 is far below half the smallest denormal single, 2^-150 or about 7e-46, so it rounds to
    // 0.
    if (!std::strcmp(name, "tiny_quiet")) show(store_single(x1 * 1e-50L));
    if (!std::strcmp(name, "unprintable")) stop_with_error(static_cast<error_number>(200));
    std::fflush(stdout);
    return 0;
}
