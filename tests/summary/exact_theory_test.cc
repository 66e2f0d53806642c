// The exact distributions against the checks that theory gives in closed form, and the
// tabulated distribution function of r against a plain Simpson integration of its density.
#include "summary/exact_theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrune::summary {
namespace {

// Composite Simpson over [a, b] with `intervals` (even) pieces: slow, plain, independent of
// the Gauss rule over Fisher's z that the program uses.
template <typename F>
double simpson(F f, double a, double b, int intervals) {
    const double h = (b - a) / intervals;
    double sum = f(a) + f(b);
    for (int i = 1; i < intervals; ++i)
        sum += f(a + h * i) * (i % 2 == 1 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

struct correlation_case {
    double n;
    double rho;
};

TEST(ExactTheoryTest, CorrelationDensityIntegratesToOne) {
    // n = 5 leaves sqrt-like ends that Simpson integrates slowly: 2e5 pieces suffice.
    for (const correlation_case c :
         {correlation_case{5, 0.9}, {10, -0.3}, {20, 0.5}, {50, 0.0}, {8, 0.99}}) {
        const double mass = simpson([&](double r) { return correlation_density(r, c.rho, c.n); },
                                    -1.0, 1.0, 200000);
        EXPECT_NEAR(mass, 1.0, 2e-6) << "n " << c.n << " rho " << c.rho;
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        EXPECT_DOUBLE_EQ(exact_cdf(d, 1.0), 1.0);
        EXPECT_NEAR(exact_cdf(d, -0.9999999), 0.0, 1e-6);
    }
}

TEST(ExactTheoryTest, CorrelationDensityAtRhoZeroIsTheClosedForm) {
    // (1 - r^2)^((n-4)/2) / B(1/2, (n-2)/2)
    for (double n : {4.0, 5.0, 7.0, 20.0, 300.0}) {
        const double beta =
            std::exp(std::lgamma(0.5) + std::lgamma((n - 2) / 2) - std::lgamma((n - 1) / 2));
        for (double r : {-0.95, -0.5, 0.0, 0.1, 0.7}) {
            const double closed = std::pow(1 - r * r, (n - 4) / 2) / beta;
            EXPECT_NEAR(correlation_density(r, 0.0, n), closed, 1e-12 * std::max(1.0, closed))
                << "n " << n << " r " << r;
        }
    }
}

TEST(ExactTheoryTest, CorrelationMomentsMatchKnownValues) {
    struct moment_case {
        double n, rho, mean, tolerance;
    };
    const moment_case cases[] = {
        {20, 0.5, 0.4899926, 5e-8},  // to 7 digits
        {5, 0.9, 0.8687129, 5e-8},
        {20, 0.0, 0.0, 1e-12},
        // Large n: E[r] = rho - rho (1 - rho^2) / (2n) + O(1/n^2).
        {1000, 0.9, 0.9 - 0.9 * 0.19 / 2000, 1e-6},
    };
    for (const moment_case& c : cases) {
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        EXPECT_NEAR(d.mean, c.mean, c.tolerance) << "n " << c.n << " rho " << c.rho;
    }
    // At rho = 0, E[r^2] = 1 / (n - 1).
    for (double n : {4.0, 10.0, 20.0}) {
        const exact_distribution d = make_exact_distribution(statistic_kind::correlation, n, 0.0);
        EXPECT_NEAR(d.sd, 1.0 / std::sqrt(n - 1.0), 1e-10) << n;
    }
}

TEST(ExactTheoryTest, TabulatedCorrelationCdfAgreesWithSimpson) {
    for (const correlation_case c : {correlation_case{20, 0.5}, {6, -0.7}, {200, 0.3}}) {
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        for (double r : {-0.5, 0.0, 0.2, 0.3, 0.45, 0.6, 0.8}) {
            const double plain = simpson(
                [&](double x) { return correlation_density(x, c.rho, c.n); }, -1.0, r, 100000);
            EXPECT_NEAR(exact_cdf(d, r), plain, 1e-7) << "n " << c.n << " r " << r;
        }
    }
}

TEST(ExactTheoryTest, MeanAndStandardDeviationFollowTheirClosedForms) {
    const exact_distribution mean = make_exact_distribution(statistic_kind::mean, 25, 0);
    EXPECT_DOUBLE_EQ(mean.sd, 0.2);
    EXPECT_NEAR(exact_cdf(mean, 0.2 * 1.959963985), 0.975, 1e-9);
    // n = 2: s = |x1 - x2| / sqrt(2), a half-normal: E[s] = sqrt(2/pi).
    const exact_distribution two = make_exact_distribution(statistic_kind::sd, 2, 0);
    EXPECT_NEAR(two.mean, std::sqrt(2.0 / std::numbers::pi), 1e-14);
    EXPECT_NEAR(two.sd, std::sqrt(1.0 - 2.0 / std::numbers::pi), 1e-14);
    EXPECT_NEAR(exact_cdf(two, 1.0), std::erf(1.0 / std::sqrt(2.0)), 1e-12);
    // The density of s integrates to 1 and to E[s].
    const exact_distribution s = make_exact_distribution(statistic_kind::sd, 20, 0);
    EXPECT_NEAR(simpson([&](double x) { return exact_density(s, x); }, 0.0, 4.0, 20000), 1.0,
                1e-10);
    EXPECT_NEAR(simpson([&](double x) { return x * exact_density(s, x); }, 0.0, 4.0, 20000), s.mean,
                1e-10);
}

TEST(ExactTheoryTest, TheoryExistsOnlyForWholeSizesItCovers) {
    EXPECT_TRUE(exact_theory_exists(statistic_kind::correlation, 3, 0.5));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 2, 0.5));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 20, 1.0));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 20.5, 0.5));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::sd, 1, 0));
    EXPECT_TRUE(exact_theory_exists(statistic_kind::mean, 1, 0));
}

}  // namespace
}  // namespace kestrune::summary
