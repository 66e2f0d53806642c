#include "generate/uniform_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixed_clock.h"
#include "tests/support/noon_seed.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

constexpr float two_to_24 = 16777216.0f;

// The states of the next `count` uniform values: each value times 2^24 must be a whole number.
std::vector<std::uint32_t> next_states(int count) {
    std::vector<std::uint32_t> states;
    for (int k = 0; k < count; ++k) {
        const float u = next_uniform();
        const float scaled = u * two_to_24;
        EXPECT_EQ(scaled, static_cast<float>(static_cast<std::uint32_t>(scaled)));
        EXPECT_EQ(static_cast<std::uint32_t>(scaled), generator_state());
        states.push_back(generator_state());
    }
    return states;
}

TEST(UniformSourceTest, StartsFromItsInitialStateInAFreshProcess) {
    const process_result result = run_process({GENERATE_PROBE, "unseeded"}, {});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "11837123\n8949370\n9722709\n");
}

TEST(UniformSourceTest, SeedingTakesW2XorW3AndKeepsTheLowByte) {
    struct row {
        double seed;
        std::uint32_t state_after_seeding;
        std::uint32_t first_state;
    };
    // The first states are the worked values 0.764141262, 0.550533473 and 0.307048976 times 2^24.
    const row rows[] = {
        {0.0, 0, 12820163},                             // midnight: w3 = w2 = 0
        {noon_seconds, noon_generator_state, 9236419},  // noon: 0x40E5 ^ 0x1800
        {3600.5, 0x61AC00, 5151427},                    // 0x40AC ^ 0x2100
    };
    for (const row& r : rows) {
        set_generator_state(0x050000);
        seed_uniform_source(r.seed);
        EXPECT_EQ(generator_state(), r.state_after_seeding) << r.seed;
        EXPECT_EQ(next_states(1), std::vector<std::uint32_t>{r.first_state}) << r.seed;
    }
    EXPECT_FLOAT_EQ(9236419 / two_to_24, 0.550533473f);
    EXPECT_FLOAT_EQ(5151427 / two_to_24, 0.307048976f);

    set_generator_state(0x123456);
    seed_uniform_source(0.0);
    EXPECT_EQ(generator_state(), 0x000056u);  // low byte kept, bits 8..23 replaced

    // Patterns equal in their top 32 bits, or with equal w2 ^ w3, give the same state.
    set_generator_state(0);
    seed_uniform_source(noon_seconds + 0x1p-30);
    EXPECT_EQ(generator_state(), noon_generator_state);
    set_generator_state(0);
    seed_uniform_source(-2.0);  // 0xC000 ^ 0x0000
    const std::uint32_t minus_two = generator_state();
    set_generator_state(0);
    seed_uniform_source(2.0 + 0x1p-4);  // 0x4000 ^ 0x8000 = 0xC000: w2 holds a fraction bit
    EXPECT_EQ(generator_state(), minus_two);
}

TEST(UniformSourceTest, SequenceAfterMidnightSeedAndThroughZero) {
    set_generator_state(0);
    EXPECT_EQ(next_states(2), (std::vector<std::uint32_t>{12820163, 6000250}));
    EXPECT_FLOAT_EQ(6000250 / two_to_24, 0.357642770f);

    // 13497921 steps to 0 (a regular value, exactly 0.0), and 0 steps to the increment.
    set_generator_state(13497921);
    EXPECT_EQ(next_uniform(), 0.0f);
    EXPECT_EQ(next_uniform(), 12820163 / two_to_24);
}

TEST(UniformSourceTest, ValuesStayBelowOneOverAFullPeriod) {
    // Every state occurs once per 2^24 steps, so the largest value 1 - 2^-24 occurs and 1 never.
    set_generator_state(0);
    float largest = 0.0f;
    std::uint32_t zeros = 0;
    for (std::uint32_t k = 0; k < (1u << 24); ++k) {
        const float u = next_uniform();
        if (u > largest) largest = u;
        if (u == 0.0f) ++zeros;
    }
    EXPECT_EQ(largest, 1.0f - 0x1p-24f);
    EXPECT_EQ(zeros, 1u);
    EXPECT_EQ(generator_state(), 0u);
}

// The distance from a state to another, against stepping the generator itself: 0 steps, one
// step into the zero state, the far side of the period, and a sweep of states in a prime stride.
TEST(UniformSourceTest, StepsBetweenStatesMatchTheGeneratorStepped) {
    EXPECT_EQ(steps_between(12345, 12345), 0u);
    EXPECT_EQ(steps_between(13497921, 0), 1u);
    set_generator_state(0);
    next_uniform();
    EXPECT_EQ(steps_between(generator_state(), 0), 16777215u);
    for (std::uint32_t from = 7; from < 16777216u; from += 999983u) {
        set_generator_state(from);
        for (std::uint32_t k = 1; k <= 3000; ++k) {
            next_uniform();
            ASSERT_EQ(steps_between(from, generator_state()), k) << from;
        }
    }
}

// The start word as the seeding takes it, for the worked seeds: midnight, noon, 3600.5 s.
TEST(UniformSourceTest, SeedWordIsW2XorW3) {
    EXPECT_EQ(seed_word(0.0), 0x0000);
    EXPECT_EQ(seed_word(43200.0), 0x58E5);
    EXPECT_EQ(seed_word(3600.5), 0x61AC);
    set_generator_state(0);
    seed_from_clock(43200.0f);
    EXPECT_EQ(generator_state(), 0x58E5u << 8);
}

TEST(UniformSourceTest, ClockSecondsFromHoursMinutesSecondsHundredths) {
    struct row {
        int h, m, s, c;
        float expected;
    };
    const row rows[] = {
        {0, 0, 0, 0, 0.0f},       {23, 59, 59, 99, 86399.9921875f},  // 1/128 spacing above 65536
        {12, 0, 0, 0, 43200.0f},  {1, 0, 0, 50, 3600.5f},
        {0, 0, 0, 1, 0.01f},       // one rounding of 1/100, not of 0.01 * 1
        {9, 6, 7, 33, 32767.33f},  // below 32768: spacing 1/512
    };
    for (const row& r : rows) {
        EXPECT_EQ(seconds_since_midnight(r.h, r.m, r.s, r.c), r.expected)
            << r.h << ":" << r.m << ":" << r.s << "." << r.c;
    }
}

TEST(UniformSourceTest, ClockIsReadFromTheLocalTimeOfDay) {
    struct row {
        const char* time;
        const char* expected;
    };
    const row rows[] = {
        {"2026-01-01 00:00:00.00", "0x0p+0\n"},
        {"2026-01-01 23:59:59.99", "0x1.517ffep+16\n"},  // 86399.9921875
        {"2026-01-01 12:00:00.00", "0x1.518p+15\n"},     // 43200
    };
    for (const row& r : rows) {
        process_options options;
        options.environment = fixed_clock_environment(r.time);
        const process_result result = run_process({GENERATE_PROBE, "clock"}, options);
        EXPECT_EQ(result.exit_status, 0) << r.time;
        EXPECT_EQ(result.output, r.expected) << r.time;
    }
}

}  // namespace
}  // namespace kestrune::testing
