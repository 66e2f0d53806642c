// Two samples from seeding to statistics, against a reference written separately here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/working_storage.h"
#include "generate/case_generation.h"
#include "generate/cholesky_factor.h"
#include "generate/uniform_source.h"
#include "services/numbers/number_format.h"
#include "stats/sample_statistics.h"
#include "tests/support/noon_seed.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

constexpr int p = 3;
constexpr int n = 6;
constexpr float lower[p + 1][p + 1] = {{}, {}, {0, 0.5f}, {0, 0.3f, -0.2f}};

// The reference: the expected scores and statistics come from this straightforward model of
// the arithmetic, not from the program's units. Plain integers for the generator and the loop
// indices, long double for every expression with an explicit cast to float at every store,
// separate cosl and sinl for the two deviates, products for the squares.
struct reference_sample {
    float scores[n + 1][p + 1];
    float mean[p + 1];
    float sd[p + 1];
    float r[p + 1][p + 1];
};

struct reference_model {
    std::uint64_t state;
    float chol[p + 1][p + 1];

    float next_uniform() {
        state = (state * 16598013u + 12820163u) % 16777216u;
        return static_cast<float>(state) / 16777216.0f;
    }

    void factor() {
        for (int i = 1; i <= p; ++i) {
            for (int j = 1; j <= i; ++j) {
                float s = 0.0f;
                for (int k = 1; k < j; ++k) {
                    s = static_cast<float>(s + static_cast<long double>(chol[i][k]) * chol[j][k]);
                }
                const long double c = i == j ? 1.0L : lower[i][j];
                chol[i][j] = i == j ? static_cast<float>(std::sqrt(c - s))
                                    : static_cast<float>((c - s) / chol[j][j]);
            }
        }
    }

    void sample(reference_sample& out) {
        const long double pi = static_cast<float>(3.14159265358979323846L);
        for (int c = 1; c <= n; ++c) {
            float z[p + 2];
            for (int j = 1; j <= p; j += 2) {
                const long double u1 = next_uniform();
                const long double u2 = next_uniform();
                const long double radius = std::sqrt(std::log(u1) * -2.0L);
                z[j] = static_cast<float>(radius * std::cos(2.0L * pi * u2));
                z[j + 1] = static_cast<float>(radius * std::sin(2.0L * pi * u2));
            }
            for (int i = 1; i <= p; ++i) {
                float score = 0.0f;
                for (int k = 1; k <= i; ++k) {
                    score = static_cast<float>(score + static_cast<long double>(chol[i][k]) * z[k]);
                }
                out.scores[c][i] = score;
            }
        }
        float sum[p + 1] = {};
        float sum_sq[p + 1] = {};
        float cross[p + 1][p + 1] = {};
        for (int c = 1; c <= n; ++c) {
            for (int e = 1; e <= p; ++e) {
                const long double x = out.scores[c][e];
                sum[e] = static_cast<float>(sum[e] + x);
                sum_sq[e] = static_cast<float>(sum_sq[e] + x * x);
                for (int m = e + 1; m <= p; ++m) {
                    cross[e][m] = static_cast<float>(cross[e][m] + x * out.scores[c][m]);
                }
            }
        }
        for (int e = 1; e <= p; ++e) {
            out.mean[e] = static_cast<float>(static_cast<long double>(sum[e]) / n);
            float dev_sq = 0.0f;
            for (int c = 1; c <= n; ++c) {
                const long double d = static_cast<long double>(out.scores[c][e]) - out.mean[e];
                dev_sq = static_cast<float>(dev_sq + d * d);
            }
            out.sd[e] = static_cast<float>(std::sqrt(static_cast<long double>(dev_sq) / (n - 1)));
        }
        for (int e = 1; e <= p; ++e) {
            for (int m = e + 1; m <= p; ++m) {
                const long double se = sum[e];
                const long double sm = sum[m];
                const long double top = static_cast<long double>(n) * cross[e][m] - se * sm;
                const long double bottom =
                    std::sqrt(n * static_cast<long double>(sum_sq[m]) - sm * sm) *
                    std::sqrt(n * static_cast<long double>(sum_sq[e]) - se * se);
                out.r[e][m] = static_cast<float>(top / bottom);
            }
        }
    }
};

// The expected data.out lines: the reference scores through the wide template (whose texts
// are checked on their own with the formatter), a blank after each, CR LF.
std::string reference_lines(const reference_sample& sample) {
    std::string text;
    for (int c = 1; c <= n; ++c) {
        for (int i = 1; i <= p; ++i) {
            text += format_with_template(template_score_wide, sample.scores[c][i]).view();
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

TEST(WholeSampleTest, TwoSamplesSeededAtNoonMatchTheReference) {
    entered_temporary_directory directory;

    // The program: start state, one seeding as at noon, the factor once, two samples.
    ws = working_storage{};
    for (int i = 1; i <= p; ++i) {
        ws.corr(i, i) = 1.0f;
        for (int j = 1; j < i; ++j)
            ws.corr(i, j) = ws.corr(j, i) = lower[i][j];
    }
    set_generator_state(0x050000);
    seed_uniform_source(noon_seconds);
    factor_correlation_matrix(float(p));

    // The reference starts from the state that the noon seed's pattern 0x40E5 1800 ... gives.
    reference_model model{(0x40E5u ^ 0x1800u) << 8, {}};
    model.factor();
    std::string expected_data;
    for (int sample = 1; sample <= 2; ++sample) {
        reset_sample_storage();
        generate_sample_cases(float(p), float(n));
        compute_sample_statistics(float(p), float(n));
        reference_sample expected{};
        model.sample(expected);
        expected_data += reference_lines(expected);
        for (int e = 1; e <= p; ++e) {
            for (int c = 1; c <= n; ++c) {
                EXPECT_EQ(ws.scores(e, c), expected.scores[c][e])
                    << sample << ": " << e << "," << c;
            }
            EXPECT_EQ(ws.mean(e), expected.mean[e]) << sample << ": " << e;
            EXPECT_EQ(ws.sd(e), expected.sd[e]) << sample << ": " << e;
            for (int m = e + 1; m <= p; ++m) {
                EXPECT_EQ(ws.r(e, m), expected.r[e][m]) << sample << ": " << e << "," << m;
            }
        }
    }
    EXPECT_EQ(read_file(directory.file("data.out")), expected_data);
}

}  // namespace
}  // namespace kestrune::testing
