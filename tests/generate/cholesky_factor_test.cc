/*
 * Checks the factor of a correlation matrix bit for bit and checks which cells of the shared
 * working storage it writes. Each in-process case goes through set_correlations, which resets that
 * storage, then the factor call, then the expectations, so no case depends on the one before.
 * Inputs that stop the factor run in a child process instead, and are judged by what it prints.
 */
#include "generate/cholesky_factor.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/working_storage.h"
#include "tests/support/run_process.h"
#include "tests/support/text_pattern.h"

namespace kestrune::testing {
namespace {

// No factor entry can equal this: the squares of a row sum to the diagonal 1, so entries stay
// within -1 to 1.
constexpr float untouched = 99.0f;

// corr with 1 on the diagonal and the given lower triangle (row by row, (2,1), (3,1), (3,2),
// ...), mirrored; chol filled with a marker that shows which positions the factor writes.
void set_correlations(int n, const std::vector<float>& lower) {
    ws = working_storage{};
    // Reads n(n-1)/2 values from lower without a bounds check, so a shorter list would be read
    // past its end.
    std::size_t next = 0;
    for (int i = 1; i <= n; ++i) {
        ws.corr(i, i) = 1.0f;
        for (int j = 1; j < i; ++j) {
            ws.corr(i, j) = lower[next];
            ws.corr(j, i) = lower[next];
            ++next;
        }
    }
    // Index 0 is filled too, so that a write to row or column 0 shows.
    for (int i = 0; i <= max_variables; ++i) {
        for (int j = 0; j <= max_variables; ++j)
            ws.chol(i, j) = untouched;
    }
}

void expect_chol(int n, const std::vector<float>& rows) {
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            // Exact comparison, row by row: for n = 3, chol(3, 2) is rows[7]. The zeros expected
            // above the diagonal must really be written, since the marker would fail here.
            EXPECT_EQ(ws.chol(i, j), rows[static_cast<std::size_t>((i - 1) * n + (j - 1))])
                << "chol(" << i << ", " << j << ")";
        }
    }
}

// Looks only outside the n by n block; n = 0 demands that nothing was written at all.
void expect_written_block(int n) {
    for (int i = 0; i <= max_variables; ++i) {
        for (int j = 0; j <= max_variables; ++j) {
            const bool inside = i >= 1 && j >= 1 && i <= n && j <= n;
            if (!inside) {
                EXPECT_EQ(ws.chol(i, j), untouched) << "chol(" << i << ", " << j << ")";
            }
        }
    }
}

// Expected values were obtained by redoing each store to 64 bits and rounding it to 24 bits
// (mpmath), term by term as the factor stores them.
TEST(CholeskyFactorTest, WorkedFactors) {
    set_correlations(2, {0.5f});
    factor_correlation_matrix(2.0f);
    expect_chol(2, {1.0f, 0.0f, 0.5f, 0x1.bb67aep-1f});  // sqrt(0.75) = 0.866025388

    // chol(3,2) = (0.2 - 0.3 * 0.5) / 0.8660254 = 0.0577350, and chol(3,3) = sqrt(1 - 0.09 -
    // 0.0033333) = 0.9521905.
    set_correlations(3, {0.5f, 0.3f, 0.2f});
    factor_correlation_matrix(3.0f);
    expect_chol(3, {1.0f, 0.0f, 0.0f,                                 //
                    0.5f, 0x1.bb67aep-1f, 0.0f,                       //
                    0x1.333334p-2f, 0x1.d8f72p-5f, 0x1.e78582p-1f});  // 0.3, 0.0577350, 0.9521905
    expect_written_block(3);

    set_correlations(1, {});
    factor_correlation_matrix(1.0f);
    expect_chol(1, {1.0f});
    expect_written_block(1);
}

TEST(CholeskyFactorTest, CountDecidesTheBlock) {
    set_correlations(3, {0.5f, 0.3f, 0.2f});
    factor_correlation_matrix(2.5f);  // the counter 3 exceeds 2.5
    expect_chol(2, {1.0f, 0.0f, 0.5f, 0x1.bb67aep-1f});
    expect_written_block(2);

    set_correlations(3, {0.5f, 0.3f, 0.2f});
    // The counter's first value, 1, already exceeds 0.5.
    factor_correlation_matrix(0.5f);
    expect_written_block(0);

    set_correlations(4, {0, 0, 0, 0, 0, 0});
    factor_correlation_matrix(4.0f);
    expect_chol(4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(CholeskyFactorTest, PerfectCorrelationLeavesAZeroDiagonalWithoutAFault) {
    // chol(2,2) = sqrt(1 - 1) = 0. With two variables no later row divides by it; the third row in
    // the next test does.
    set_correlations(2, {1.0f});
    factor_correlation_matrix(2.0f);
    expect_chol(2, {1.0f, 0.0f, 1.0f, 0.0f});

    set_correlations(2, {-1.0f});
    factor_correlation_matrix(2.0f);
    expect_chol(2, {1.0f, 0.0f, -1.0f, 0.0f});
}

TEST(CholeskyFactorTest, MatrixWithoutAFactorStopsWithItsFault) {
    struct row {
        std::vector<std::string> corr;  // (2,1), (3,1), (3,2)
        const char* message;
    };
    const row rows[] = {
        {{"-0.9", "-0.9", "-0.9"}, "Illegal function call"},  // chol(3,2) -3.92, radicand < 0
        {{"1", "0.5", "0.5"}, "Overflow"},                    // chol(3,2) = 0 / 0
        {{"1", "0.5", "0.2"}, "Division by zero"},            // -0.3 / 0
        {{"0.5", "0.3", "0.2"}, nullptr},                     // positive definite
    };
    for (const row& r : rows) {
        std::vector<std::string> argv = {GENERATE_PROBE, "factor"};
        argv.insert(argv.end(), r.corr.begin(), r.corr.end());
        const process_result result = run_process(argv, {});
        // The status is 0 with or without a fault, so only the output tells them apart.
        EXPECT_EQ(result.exit_status, 0);
        if (r.message == nullptr) {
            EXPECT_EQ(result.output, "factored\n");
        } else {
            // Matching the whole output also proves that "factored" was not printed after the
            // fault.
            EXPECT_TRUE(matches_whole(
                result.output, std::string("\r\n") + r.message +
                                   " in module KESTRUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"))
                << r.corr[0] << " " << r.corr[1] << " " << r.corr[2] << ": " << result.output;
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
