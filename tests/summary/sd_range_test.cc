// The central 95 % range of an observed sd against references of the test's own: the binomial
// law of r at n = 2 summed term by term, a chi-square with two degrees of freedom in closed
// form, and samples of five cases drawn from a bivariate normal population and their r.
#include "summary/sd_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace kestrune::summary {
namespace {

// The sd's quantiles over every K of N at r = 1, with C(N, K) p^K (1 - p)^(N - K) built up
// from K = 0 in long double.
value_range binomial_reference(double p, int n) {
    std::vector<std::pair<long double, long double>> law;
    long double term = std::pow(1.0L - p, n);
    for (int k = 0; k <= n; ++k) {
        law.emplace_back(2 * std::sqrt(static_cast<long double>(k) * (n - k) / (n * (n - 1.0L))),
                         term);
        term *= static_cast<long double>(n - k) / (k + 1) * p / (1 - p);
    }
    std::sort(law.begin(), law.end());
    value_range range{-1, -1};
    long double below = 0;
    for (const auto& [sd, probability] : law) {
        below += probability;
        if (range.low < 0 && below >= 0.025L) range.low = static_cast<double>(sd);
        if (range.high < 0 && below >= 0.975L) range.high = static_cast<double>(sd);
    }
    return range;
}

TEST(SdRangeTest, TwoPointLawOfRAtTwoCasesHasTheBinomialRange) {
    struct two_point_case {
        double rho;
        int samples;
    };
    for (const two_point_case c : {two_point_case{0.0, 30}, {0.3, 30}, {-0.8, 101}, {0.0, 1312}}) {
        const exact_distribution d = make_exact_distribution(statistic_kind::correlation, 2, c.rho);
        ASSERT_TRUE(sd_range_needed(d, static_cast<std::size_t>(c.samples)));
        const value_range range = observed_sd_range(d, static_cast<std::size_t>(c.samples));
        const value_range reference = binomial_reference(d.p_plus, c.samples);
        EXPECT_NEAR(range.low, reference.low, 1e-14) << c.rho << " " << c.samples;
        EXPECT_NEAR(range.high, reference.high, 1e-14) << c.rho << " " << c.samples;
    }
    // At rho = 0 the sd is at most sqrt(N / (N - 1)), above the exact sd of 1, where the
    // delta method gives an error of 0: the range reaches above 1 and no higher.
    const exact_distribution even = make_exact_distribution(statistic_kind::correlation, 2, 0);
    const value_range at_zero = observed_sd_range(even, 1312);
    EXPECT_GT(at_zero.high, 1.0);
    EXPECT_LE(at_zero.high, std::sqrt(1312.0 / 1311.0));
    EXPECT_LT(at_zero.low, 0.999);
    // Every r the same: the sd is 0.
    const exact_distribution one = make_exact_distribution(statistic_kind::correlation, 2, 1);
    EXPECT_EQ(observed_sd_range(one, 50).high, 0.0);
}

TEST(SdRangeTest, MeansHaveTheChiSquareRange) {
    // Three samples: 2 s^2 / sigma^2 is chi-square with 2 degrees of freedom, whose p-quantile is
    // -2 log(1 - p), so s = sigma sqrt(-log(1 - p)).
    const exact_distribution mean = make_exact_distribution(statistic_kind::mean, 10, 0);
    const value_range range = observed_sd_range(mean, 3);
    EXPECT_NEAR(range.low, mean.sd * std::sqrt(-std::log(0.975)), 1e-12);
    EXPECT_NEAR(range.high, mean.sd * std::sqrt(-std::log(0.025)), 1e-12);
}

// The kurtosis of a normal statistic is 3: the range takes the place of the error below 20
// samples only. The correlation of 5 cases at rho = 0.999 has a kurtosis near 12 300.
TEST(SdRangeTest, TheRangeIsForHeavyTailsAgainstTheNumberOfSamples) {
    const exact_distribution mean = make_exact_distribution(statistic_kind::mean, 10, 0);
    EXPECT_TRUE(sd_range_needed(mean, 19));
    EXPECT_FALSE(sd_range_needed(mean, 21));
    EXPECT_FALSE(sd_range_needed(mean, 1));
    const exact_distribution heavy = make_exact_distribution(statistic_kind::correlation, 5, 0.999);
    EXPECT_TRUE(sd_range_needed(heavy, 500));
    EXPECT_TRUE(sd_range_needed(heavy, 100000));
    EXPECT_FALSE(sd_range_needed(heavy, 200000));
    const exact_distribution light = make_exact_distribution(statistic_kind::correlation, 50, 0.3);
    EXPECT_FALSE(sd_range_needed(light, 100));
}

// The r of 5 cases drawn from a bivariate normal population, its own generator and arithmetic.
double correlation_of_five(std::mt19937_64& g, double rho) {
    std::normal_distribution<double> normal;
    double x[5], y[5], mx = 0, my = 0;
    for (int i = 0; i < 5; ++i) {
        x[i] = normal(g);
        y[i] = rho * x[i] + std::sqrt(1 - rho * rho) * normal(g);
        mx += x[i] / 5;
        my += y[i] / 5;
    }
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < 5; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// At n = 5, rho = 0.999 the sd of r over N samples rests on a rare far r: it falls below the
// exact sd in most sets of samples, so that an error of +-0.010 around it misleads. Sets of
// samples from the population fall below and above the range about 1 time in 40 each, whether
// the range is drawn whole (200 samples) or as a bulk and its tail (1000).
TEST(SdRangeTest, HeavyTailRangeHoldsSetsOfSamplesFromThePopulation) {
    const exact_distribution d = make_exact_distribution(statistic_kind::correlation, 5, 0.999);
    std::mt19937_64 g(20270101);
    struct set_case {
        int samples, sets;
    };
    for (const set_case c : {set_case{200, 1500}, {1000, 500}}) {
        const value_range range = observed_sd_range(d, static_cast<std::size_t>(c.samples));
        int below = 0, above = 0, under_exact = 0;
        std::vector<double> r(static_cast<std::size_t>(c.samples));
        for (int set = 0; set < c.sets; ++set) {
            double mean = 0;
            for (double& v : r)
                mean += (v = correlation_of_five(g, 0.999)) / c.samples;
            double squares = 0;
            for (double v : r)
                squares += (v - mean) * (v - mean);
            const double sd = std::sqrt(squares / (c.samples - 1));
            below += sd < range.low;
            above += sd > range.high;
            under_exact += sd < d.sd;
        }
        // 2.5 % of the sets on each side, within about 3 binomial errors.
        const double sets = c.sets;
        const double error = std::sqrt(0.025 * 0.975 / sets);
        EXPECT_NEAR(below / sets, 0.025, 3 * error + 0.003) << c.samples;
        EXPECT_NEAR(above / sets, 0.025, 3 * error + 0.006) << c.samples;
        EXPECT_GT(under_exact / sets, 0.7) << c.samples;
        EXPECT_GT(range.high - d.sd, d.sd - range.low) << c.samples;  // skewed to the right
    }
}

// The range against a plain count over many sets of N samples drawn from the population: at
// two samples (from the strata of the law) of an sd of 2 cases and of the r of 5 cases at
// rho = 0.9; at ten samples (from 40 000 sets drawn whole) of an sd of 5 cases. Each end leaves
// 2.5 % of the sets beyond it, within 4 binomial errors of the count and of the range's sets.
TEST(SdRangeTest, RangesHoldAPlainCountOfSetsOfSamples) {
    std::mt19937_64 g(20270102);
    std::normal_distribution<double> normal;
    auto sd_of_cases = [&](int cases) {
        double x[5], mean = 0, squares = 0;
        for (int i = 0; i < cases; ++i)
            mean += (x[i] = normal(g)) / cases;
        for (int i = 0; i < cases; ++i)
            squares += (x[i] - mean) * (x[i] - mean);
        return std::sqrt(squares / (cases - 1));
    };
    struct set_case {
        exact_distribution law;
        std::function<double()> statistic;
        int samples, sets;
        double range_sets;  // whose scatter the range has; 0 for the strata's quadrature
    };
    const set_case cases[] = {{make_exact_distribution(statistic_kind::sd, 2, 0),
                               [&] { return sd_of_cases(2); }, 2, 200000, 0},
                              {make_exact_distribution(statistic_kind::correlation, 5, 0.9),
                               [&] { return correlation_of_five(g, 0.9); }, 2, 200000, 0},
                              {make_exact_distribution(statistic_kind::sd, 5, 0),
                               [&] { return sd_of_cases(5); }, 10, 20000, 40000}};
    for (const set_case& c : cases) {
        const auto samples = static_cast<std::size_t>(c.samples);
        ASSERT_TRUE(sd_range_needed(c.law, samples));
        const value_range range = observed_sd_range(c.law, samples);
        int below = 0, above = 0;
        std::vector<double> x(samples);
        for (int set = 0; set < c.sets; ++set) {
            double mean = 0, squares = 0;
            for (double& v : x)
                mean += (v = c.statistic()) / c.samples;
            for (double v : x)
                squares += (v - mean) * (v - mean);
            const double sd = std::sqrt(squares / (c.samples - 1));
            below += sd < range.low;
            above += sd > range.high;
        }
        const double sets = c.sets;
        const double error =
            std::sqrt(0.025 * 0.975 * (1 / sets + (c.range_sets > 0 ? 1 / c.range_sets : 0)));
        EXPECT_NEAR(below / sets, 0.025, 4 * error) << c.law.n << " " << c.samples;
        EXPECT_NEAR(above / sets, 0.025, 4 * error) << c.law.n << " " << c.samples;
    }
}

// The sd of 2 cases is |x1 - x2| / sqrt 2, half-normal; the sd of two of them is |s1 - s2| /
// sqrt 2, with P(|s1 - s2| <= t) the integral of 2 phi(x) (G(x + t) - G(max(0, x - t))) over
// x >= 0, G(y) = erf(y / sqrt 2), by Simpson's rule on either side of the kink at x = t. The
// range from the strata of the law is within 1 part in 10 000 of its quantiles.
TEST(SdRangeTest, TwoSamplesOfAnSdHaveTheQuantilesOfTheirIntegral) {
    auto g = [](double y) { return std::erf(y / std::numbers::sqrt2); };
    auto integrand = [&](double x, double t) {
        return std::sqrt(2 / std::numbers::pi) * std::exp(-x * x / 2) *
               (g(x + t) - g(std::max(0.0, x - t)));
    };
    auto simpson = [&](double a, double b, double t) {
        constexpr int pieces = 2000;
        const double h = (b - a) / pieces;
        double sum = integrand(a, t) + integrand(b, t);
        for (int i = 1; i < pieces; ++i)
            sum += (i % 2 ? 4 : 2) * integrand(a + i * h, t);
        return sum * h / 3;
    };
    auto quantile = [&](double p) {
        double low = 0, high = 4;
        for (int step = 0; step < 50; ++step) {
            const double t = 0.5 * (low + high);
            (simpson(0, t, t) + simpson(t, t + 12, t) < p ? low : high) = t;
        }
        return 0.5 * (low + high) / std::numbers::sqrt2;
    };
    const value_range range =
        observed_sd_range(make_exact_distribution(statistic_kind::sd, 2, 0), 2);
    EXPECT_NEAR(range.low / quantile(0.025), 1, 1e-4);
    EXPECT_NEAR(range.high / quantile(0.975), 1, 1e-4);
}

}  // namespace
}  // namespace kestrune::summary
