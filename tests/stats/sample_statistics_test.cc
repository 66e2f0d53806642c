/*
 * Checks the sample arithmetic through the shared storage ws: scores go in by variable and case,
 * the reset clears them, the computation leaves sums, means, deviations and correlations beside
 * them, and the tests read those back. Tests that work in this process replace ws first, since
 * what one leaves there would reach the next. Results are compared exactly, not within a
 * tolerance, because the rounding of each store is part of what is tested. Samples whose divisions
 * can stop the run go to a separate probe process and are judged by its output.
 */
#include "stats/sample_statistics.h"

#include <gtest/gtest.h>

#include "app/working_storage.h"
#include "tests/support/run_process.h"
#include "tests/support/text_pattern.h"

namespace kestrune::testing {
namespace {

// Must differ from 0, or a cleared cell could not be told from one left alone.
constexpr float marker = 7.0f;

// Index 0 is filled too, in rows and columns, so that a reset starting one too low is caught.
void fill_everything(float value) {
    for (int i = 0; i <= max_variables; ++i) {
        ws.z(i) = ws.sum(i) = ws.sum_sq(i) = ws.mean(i) = ws.dev_sq(i) = ws.sd(i) = value;
        for (int j = 0; j <= max_variables; ++j) {
            ws.cross(i, j) = ws.r(i, j) = ws.corr(i, j) = ws.chol(i, j) = value;
        }
        for (int c = 0; c <= max_cases; ++c)
            ws.scores(i, c) = value;
    }
}

// The counts 2 and 3 lie far below the storage bounds: a reset that went by them would leave the
// marker in variable 3 or case 4.
TEST(SampleStatisticsTest, ResetClearsTheFixedBoundsWhateverTheCounts) {
    ws = working_storage{};
    ws.variable_count = 2.0f;
    ws.case_count = 3.0f;
    fill_everything(marker);
    reset_sample_storage();
    for (int i = 0; i <= max_variables; ++i) {
        // Index 0 is never touched; 1..10 and 1..1000 are all cleared.
        const float expected = i == 0 ? marker : 0.0f;
        for (const float value :
             {ws.z(i), ws.sum(i), ws.sum_sq(i), ws.mean(i), ws.dev_sq(i), ws.sd(i)}) {
            EXPECT_EQ(value, expected) << i;
        }
        for (int j = 0; j <= max_variables; ++j) {
            const float pair_expected = i == 0 || j == 0 ? marker : 0.0f;
            EXPECT_EQ(ws.cross(i, j), pair_expected) << i << "," << j;
            EXPECT_EQ(ws.r(i, j), pair_expected) << i << "," << j;
            EXPECT_EQ(ws.corr(i, j), marker);  // never cleared
            EXPECT_EQ(ws.chol(i, j), marker);
        }
        for (int c = 0; c <= max_cases; ++c) {
            EXPECT_EQ(ws.scores(i, c), i == 0 || c == 0 ? marker : 0.0f) << i << "," << c;
        }
    }
}

// Stores from case 1 upwards, as index 0 is not part of a sample. Cases beyond the list keep what
// they held, so the storage is reset before the call.
void set_scores(int e, std::initializer_list<float> values) {
    int c = 1;
    for (float value : values)
        ws.scores(e, c++) = value;
}

// Expected values that are not exact were obtained by redoing each store in 64-bit arithmetic
// rounded to 24 bits (mpmath).
TEST(SampleStatisticsTest, SumsMeansDeviationsAndCorrelations) {
    ws = working_storage{};
    reset_sample_storage();
    set_scores(1, {1, 2, 3, 4});
    set_scores(2, {2, 4, 6, 8});
    set_scores(3, {4, 3, 2, 1});
    compute_sample_statistics(3.0f, 4.0f);
    EXPECT_EQ(ws.sum(1), 10.0f);
    EXPECT_EQ(ws.sum_sq(2), 120.0f);
    // 1*4 + 2*3 + 3*2 + 4*1 = 20: raw products, with no mean taken off.
    EXPECT_EQ(ws.cross(1, 3), 20.0f);
    EXPECT_EQ(ws.mean(1), 2.5f);
    EXPECT_EQ(ws.mean(2), 5.0f);
    // 2.25 + 0.25 + 0.25 + 2.25 around the mean 2.5. The deviation then divides by n - 1 = 3.
    EXPECT_EQ(ws.dev_sq(1), 5.0f);
    EXPECT_EQ(ws.sd(1), 0x1.4a7e9cp+0f);  // sqrt(5 / 3)
    EXPECT_EQ(ws.r(1, 2), 1.0f);
    EXPECT_EQ(ws.r(1, 3), -1.0f);
    EXPECT_EQ(ws.r(2, 3), -1.0f);
    // A pair is stored only under its smaller index first, so the diagonal and the lower half keep
    // the 0 of the reset.
    for (int e = 1; e <= 3; ++e) {
        for (int m = 1; m <= e; ++m) {
            EXPECT_EQ(ws.cross(e, m), 0.0f) << e << "," << m;
            EXPECT_EQ(ws.r(e, m), 0.0f) << e << "," << m;
        }
    }
    // Variable 4 lies past the count of 3 and is not computed.
    EXPECT_EQ(ws.mean(4), 0.0f);
}

TEST(SampleStatisticsTest, RunningSumsAreSinglesAfterEveryTerm) {
    // 1 + 2^-24 + 2^-24: each partial sum rounds back to 1 (ties to even); one rounding of the
    // whole sum would give 1 + 2^-23.
    ws = working_storage{};
    reset_sample_storage();
    set_scores(1, {1.0f, 0x1p-24f, 0x1p-24f});
    compute_sample_statistics(1.0f, 3.0f);
    EXPECT_EQ(ws.sum(1), 1.0f);
    // The squares 2^-48 are smaller still and vanish the same way.
    EXPECT_EQ(ws.sum_sq(1), 1.0f);
    EXPECT_EQ(ws.mean(1), 1.0f / 3.0f);
}

TEST(SampleStatisticsTest, FractionalCaseCountDividesByTheCountAsEntered) {
    // Cases 1 and 2 are accumulated; the mean divides by 2.5 and the deviation by 1.5.
    ws = working_storage{};
    reset_sample_storage();
    // The 100 shows whether case 3 is taken in: with a count rounded up to 3 the sum would be 103.
    set_scores(1, {1, 2, 100});
    compute_sample_statistics(1.0f, 2.5f);
    EXPECT_EQ(ws.sum(1), 3.0f);
    EXPECT_EQ(ws.mean(1), 0x1.333334p+0f);    // 3 / 2.5
    EXPECT_EQ(ws.dev_sq(1), 0x1.5c28f4p-1f);  // 0.04 + 0.64 from the single 1.2
    EXPECT_EQ(ws.sd(1), 0x1.58bad2p-1f);      // sqrt(0.68 / 1.5)
}

TEST(SampleStatisticsTest, DegenerateSamplesStopOrEndAsTheirArithmeticGives) {
    struct row {
        const char* variables;
        const char* cases;
        const char* variant;
        const char* message;  // nullptr: no stop
        const char* result;   // mean(1) sd(1) when there is no stop
    };
    // The probe fills scores(e, c) = e + c / 4. For the last row variable 1 holds 1.25 and 1.5:
    // mean 1.375, squares 2 * 0.015625 = 0.03125, divided by 1, root about 0.1768. With -3 cases
    // nothing is summed, so the mean is 0 / -3 and the deviation the root of 0 / -4, both -0.
    const row rows[] = {
        {"1", "0", "", "Overflow", nullptr},          // mean = 0 / 0
        {"1", "1", "", "Overflow", nullptr},          // sd = 0 / 0
        {"1", "-3", "", nullptr, "-0x0p+0 -0x0p+0"},  // signed zeros, no pair
        {"2", "-3", "", "Overflow", nullptr},         // first correlation 0 / 0
        {"2", "4", "constant", "Overflow", nullptr},  // r with 0 / 0 against a zero variable
        {"0", "0", "", nullptr, "0x0p+0 0x0p+0"},     // nothing computed
        {"2", "2", "", nullptr, "0x1.6p+0 0x1.6a09e6p-3"},
    };
    for (const row& r : rows) {
        const process_result result =
            run_process({STATS_PROBE, r.variables, r.cases, r.variant}, {});
        // The status is 0 with or without a stop, so only the output tells the two apart.
        EXPECT_EQ(result.exit_status, 0);
        if (r.message == nullptr) {
            EXPECT_EQ(result.output, std::string(r.result) + "\n") << r.variables << " " << r.cases;
        } else {
            EXPECT_TRUE(matches_whole(
                result.output, std::string("\r\n") + r.message +
                                   " in module KESTRUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"))
                << r.variables << " " << r.cases << " " << r.variant << ": " << result.output;
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
