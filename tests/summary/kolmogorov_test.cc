// The distribution of the Kolmogorov-Smirnov distance: the exact matrix method against a
// published value, against Smirnov's closed form of the one-sided tail (for D >= 1/2 the two
// sides cannot both exceed D), and against the limiting distribution as N grows.
#include "summary/kolmogorov.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune::summary {
namespace {

// P(D+ >= d) for N values: d sum_j C(N, j) (1 - d - j/N)^(N - j) (d + j/N)^(j - 1), in logs.
double smirnov_one_sided(int n, double d) {
    long double sum = 0;
    const long double nn = n;
    for (int j = 0; j <= static_cast<int>(std::floor(n * (1 - d))); ++j) {
        const long double a = 1.0L - d - j / nn;
        if (a <= 0) break;
        const long double log_term = std::lgamma(nn + 1) - std::lgamma(j + 1.0L) -
                                     std::lgamma(nn - j + 1) + (nn - j) * std::log(a) +
                                     (j - 1) * std::log(d + j / nn);
        sum += std::exp(log_term);
    }
    return static_cast<double>(d * sum);
}

TEST(KolmogorovTest, ExactDistributionMatchesThePublishedValue) {
    // Marsaglia, Tsang and Wang (2003): P(D < 0.274 | N = 10).
    EXPECT_NEAR(kolmogorov_exact_cdf(10, 0.274), 0.6284796154565043, 1e-14);
    // One value: D = max(F, 1 - F) is uniform on [1/2, 1].
    EXPECT_NEAR(1 - kolmogorov_exact_cdf(1, 0.5911), 2 * (1 - 0.5911), 1e-15);
    // D is never below 1/(2N) and never reaches 1.
    EXPECT_EQ(kolmogorov_exact_cdf(10, 0.05), 0.0);
    EXPECT_EQ(kolmogorov_exact_cdf(10, 1.0), 1.0);
}

TEST(KolmogorovTest, DoublePrecisionKeepsTheDigitsOfAFortyDigitEvaluation) {
    // The same matrix method in mpmath at 40 digits: the scaling of the powers and of N!/N^N
    // loses no more than rounding.
    struct digits_case {
        std::size_t n;
        double d, cdf;
    };
    for (const digits_case c : {digits_case{200, 0.1, 0.96588992921851503},
                                {100, 0.05, 0.046784028936427519},
                                {1000, 0.03, 0.67730975358670006}}) {
        EXPECT_NEAR(kolmogorov_exact_cdf(c.n, c.d), c.cdf, 1e-14) << c.n << " " << c.d;
    }
}

TEST(KolmogorovTest, UpperTailBeyondOneHalfIsTwiceSmirnovsOneSidedTail) {
    for (int n : {2, 3, 7, 20, 50}) {
        for (double d : {0.5, 0.55, 0.6, 0.75, 0.9, 0.99}) {
            const double reference = 2 * smirnov_one_sided(n, d);
            EXPECT_NEAR(1 - kolmogorov_exact_cdf(static_cast<std::size_t>(n), d), reference,
                        1e-14 + 1e-9 * reference)
                << "N " << n << " d " << d;
        }
    }
}

TEST(KolmogorovTest, ExactDistributionApproachesTheLimitAsNGrows) {
    // The gap to the limit shrinks like 1/sqrt(N); Stephens' correction takes most of it.
    for (double lambda : {0.5, 0.8276, 1.2238, 1.3581, 1.6276}) {
        const double small = 1 - kolmogorov_exact_cdf(100, lambda / 10);
        const double large = 1 - kolmogorov_exact_cdf(4900, lambda / 70);
        const double limit = kolmogorov_tail(lambda);
        EXPECT_LT(std::fabs(large - limit), 0.004) << lambda;
        EXPECT_LT(std::fabs(large - limit), std::fabs(small - limit) / 4) << lambda;
        const double corrected = kolmogorov_tail((70 + 0.12 + 0.11 / 70) * lambda / 70);
        EXPECT_LT(std::fabs(large - corrected), 0.0015) << lambda;
    }
}

TEST(KolmogorovTest, LimitingTailMatchesPrintedCriticalValues) {
    struct tail_case {
        double lambda, p;
    };
    for (const tail_case c : {tail_case{0.8276, 0.50},
                              {1.2238, 0.10},
                              {1.3581, 0.05},
                              {1.6276, 0.01},
                              {1.9495, 0.001},
                              {0.3, 0.99999}}) {
        EXPECT_NEAR(kolmogorov_tail(c.lambda), c.p, 2e-4 + c.p * 1e-3) << c.lambda;
    }
    EXPECT_DOUBLE_EQ(kolmogorov_tail(0), 1.0);
}

TEST(KolmogorovTest, PValueIsExactUpToSeveralThousandValuesAndSaysWhenItIsNot) {
    const kolmogorov_p ten = kolmogorov_p_value(10, 0.274);
    EXPECT_TRUE(ten.exact);
    EXPECT_NEAR(ten.p_value, 1 - 0.6284796154565043, 1e-14);
    EXPECT_TRUE(kolmogorov_p_value(5000, 0.012).exact);
    const kolmogorov_p large = kolmogorov_p_value(100000, 0.003);
    EXPECT_FALSE(large.exact);
    const double lambda = (std::sqrt(1e5) + 0.12 + 0.11 / std::sqrt(1e5)) * 0.003;
    EXPECT_DOUBLE_EQ(large.p_value, kolmogorov_tail(lambda));
}

// The manual's account of which fits get the exact form: at N values the exact one covers
// every p above a bound, which the poorest fit still computed exactly (N D just below 101)
// reaches; at 8000 values a fit of p 0.15 gets the limiting form.
TEST(KolmogorovTest, ExactFormCoversThePValuesTheManualSays) {
    struct bound_case {
        std::size_t n;
        double p;  // every p above this gets the exact form
    };
    for (const bound_case c :
         {bound_case{1000, 3e-9}, {2000, 1e-4}, {4000, 0.012}, {8000, 0.16}, {20000, 0.69}}) {
        const double edge = std::nextafter(101.0 / static_cast<double>(c.n), 0.0);
        const kolmogorov_p poorest = kolmogorov_p_value(c.n, edge);
        EXPECT_TRUE(poorest.exact) << c.n;
        EXPECT_LE(poorest.p_value, c.p) << c.n;
        EXPECT_GE(poorest.p_value, 0.5 * c.p) << c.n;  // and the bound is near the switch
        EXPECT_FALSE(kolmogorov_p_value(c.n, 101.0 / static_cast<double>(c.n)).exact) << c.n;
    }
    const double lambda_for_p_015 = 1.1379;  // the limiting tail at 0.15, to 4 digits
    const kolmogorov_p at_8000 = kolmogorov_p_value(8000, lambda_for_p_015 / std::sqrt(8000.0));
    EXPECT_FALSE(at_8000.exact);
    EXPECT_NEAR(at_8000.p_value, 0.15, 0.002);
}

}  // namespace
}  // namespace kestrune::summary
