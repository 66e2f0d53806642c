#include "services/numbers/extended_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/support/run_process.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/text_pattern.h"

namespace kestrune::testing {
namespace {

// One row per fault class: the operation, and the message of its report (empty when the
// operation is quiet and prints its stored result instead).
struct fault_row {
    const char* operation;
    const char* message;
    const char* quiet_result;
};

constexpr fault_row fault_rows[] = {
    {"sqrt_negative", "Illegal function call", nullptr},
    {"log_zero", "Illegal function call", nullptr},      // singularity
    {"log_negative", "Illegal function call", nullptr},  // domain error
    {"sine_huge", "Illegal function call", nullptr},     // total loss of precision
    {"zero_by_zero", "Overflow", nullptr},               // invalid operation
    {"infinity_minus_infinity", "Overflow", nullptr},    // overflow, then invalid
    {"store_overflow", "Overflow", nullptr},             // too large for a single
    {"one_by_zero", "Division by zero", nullptr},
    {"unprintable", "Unprintable error", nullptr},
    {"sqrt_minus_zero", nullptr, "-0x0p+0"},   // the root of -0 is -0
    {"square_negative", nullptr, "0x1.2p+3"},  // (-3)^2 = 9
    {"square_zero", nullptr, "0x0p+0"},
    {"store_largest", nullptr, "0x1.fffffep+127"},
    {"store_halfway", "Overflow", nullptr},  // a tie that goes to 2^128
    {"store_below_halfway", nullptr, "0x1.fffffep+127"},
    {"store_into_halfway", "Overflow", nullptr},
    {"store_into_below_halfway", nullptr, "-0x1.fffffep+127"},
    {"store_into_nan", "Overflow", nullptr},
    {"tiny_quiet", nullptr, "0x0p+0"},  // underflow is quiet
};

TEST(ExtendedArithmeticTest, EachFaultClassStopsWithItsMessage) {
    for (const fault_row& row : fault_rows) {
        const process_result result = run_process({FAULT_PROBE, row.operation}, {});
        EXPECT_EQ(result.exit_status, 0) << row.operation;
        if (row.message != nullptr) {
            const text_pattern report(std::string("\r\n") + row.message +
                                      " in module KESTRUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
            EXPECT_TRUE(report.matches(result.output)) << row.operation << ": " << result.output;
        } else {
            EXPECT_EQ(result.output, std::string(row.quiet_result) + "\n") << row.operation;
        }
    }
}

TEST(ExtendedArithmeticTest, AssignmentIsRoundedOnceAtTheStore) {
    // 1 + 2^-24 + 2^-24: rounded after each term this would stay 1; in extended precision the
    // sum is 1 + 2^-23, which is a single.
    const float one = 1.0f;
    const float tiny = 0x1p-24f;
    EXPECT_EQ(store_single(extended(one) + extended(tiny) + extended(tiny)), 0x1.000002p0f);
    // Ties to even at the store: 1 + 2^-24 lies halfway between 1 and 1 + 2^-23.
    EXPECT_EQ(store_single(extended(one) + extended(tiny)), 1.0f);
}

TEST(ExtendedArithmeticTest, ExtendedFormatIsX87) {
    EXPECT_EQ(LDBL_MANT_DIG, 64);
    // 1 + 2^-63 is representable only with a 64-bit significand.
    volatile long double tiny = 0x1p-63L;
    EXPECT_NE(1.0L + tiny, 1.0L);
}

// The sanitizer build takes every 16th value of the generator's: the logarithm is arithmetic on
// no memory (x87 instructions), and every value is compared in the normal build.
constexpr std::uint32_t uniform_step = normal_or_sanitized<std::uint32_t>(1, 16);

TEST(ExtendedArithmeticTest, LogarithmOfEveryUniformValueIsTheLibrarys) {
    // Every value the generator hands out, k / 2^24 for k >= 1, on both sides of the change of
    // instruction near 1, and a few beyond the unit interval.
    set_extended_precision();
    for (std::uint32_t k = 1; k < (1u << 24); k += uniform_step) {
        const extended u = static_cast<extended>(k) * 0x1p-24L;
        ASSERT_EQ(natural_log(u), std::log(u)) << k;
    }
    for (const extended x : {0x1p-149L, 0.71L, 1.0L, 1.5L, 2.0L, 1e30L}) {
        EXPECT_EQ(natural_log(x), std::log(x)) << static_cast<double>(x);
    }
}

}  // namespace
}  // namespace kestrune::testing
