// The summary's numbers against a small reference of the test's own: means and standard
// deviations by a one-pass long double sum, interval coverage from quantiles out of printed
// tables, the histogram's bookkeeping and the Kolmogorov-Smirnov figures.
#include "summary/summary_compute.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <vector>

#include "summary/sample_fold.h"

namespace kestrune::summary {
namespace {

// Quantiles from printed tables, for 9 degrees of freedom and the 95 % level.
constexpr double t_9 = 2.262157;
constexpr double chi_9_low = 2.700389;
constexpr double chi_9_high = 19.022768;
constexpr double z_975 = 1.959964;

// Six samples of 10 cases, two variables, rho 0.5 in the population.
sample_table small_table() {
    sample_table t;
    run_info run;
    run.first_line = 1;
    run.sample_count_text = "6";
    run.sample_count = 6;
    run.variable_count = 2;
    run.case_count = 10;
    run.samples_found = 6;
    run.complete = true;
    t.runs = {run};
    t.columns = {
        {0.1f, 0.8f, -0.7f, -0.72f, 0.0f, 0.5f},     // mean1
        {0.3f, -0.2f, 0.25f, 0.0f, -1.1f, 0.9f},     // mean2
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f},        // sd1
        {0.5f, 1.45f, 1.46f, 0.55f, 0.9f, 1.0f},     // sd2
        {0.5f, -0.19f, -0.18f, 0.86f, 0.85f, 1.0f},  // r1_2
    };
    return t;
}

// The statistics of a table made in memory, through the same one pass as the parser's.
std::vector<statistic_summary> summarised(sample_table t, const std::vector<double>& rho) {
    fold_columns(t, rho);
    return summarise_statistics(t, rho);
}

struct reference {
    double mean, sd, coverage;
};

reference reference_for(const sample_table& t, std::size_t k) {
    const std::vector<float>& v = t.columns[k];
    long double sum = 0;
    long double squares = 0;
    for (float x : v) {
        sum += x;
        squares += static_cast<long double>(x) * x;
    }
    const auto n = static_cast<long double>(v.size());
    const long double mean = sum / n;
    const double sd = static_cast<double>(std::sqrt((squares - n * mean * mean) / (n - 1)));
    int covered = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double x = static_cast<double>(v[i]);
        bool inside = false;
        if (k < 2) {  // t interval around the sample mean
            const double half = t_9 * static_cast<double>(t.columns[k + 2][i]) / std::sqrt(10.0);
            inside = x - half <= 0 && 0 <= x + half;
        } else if (k < 4) {  // sigma within [s sqrt(9/chi_high), s sqrt(9/chi_low)]
            inside = x * std::sqrt(9 / chi_9_high) <= 1 && 1 <= x * std::sqrt(9 / chi_9_low);
        } else if (std::fabs(x) < 1) {  // back-transformed Fisher-z interval
            const double z = std::atanh(x);
            const double half = z_975 / std::sqrt(7.0);
            inside = std::tanh(z - half) <= 0.5 && 0.5 <= std::tanh(z + half);
        }
        covered += inside ? 1 : 0;
    }
    return {static_cast<double>(mean), sd, covered / 6.0};
}

TEST(SummaryComputeTest, StatisticsAgreeWithAnIndependentReference) {
    const sample_table t = small_table();
    const std::vector<statistic_summary> s = summarised(t, {0.5});
    ASSERT_EQ(s.size(), 5u);
    const char* names[] = {"mean1", "mean2", "sd1", "sd2", "r1_2"};
    // The coverages the table's values were chosen for, by hand.
    const double by_hand[] = {3 / 6.0, 4 / 6.0, 5 / 6.0, 4 / 6.0, 3 / 6.0};
    for (std::size_t k = 0; k < 5; ++k) {
        const reference r = reference_for(t, k);
        EXPECT_EQ(s[k].name, names[k]);
        EXPECT_NEAR(s[k].observed_mean, r.mean, 1e-12) << names[k];
        EXPECT_NEAR(s[k].observed_sd, r.sd, 1e-9) << names[k];
        ASSERT_TRUE(s[k].has_coverage) << names[k];
        EXPECT_DOUBLE_EQ(s[k].coverage, r.coverage) << names[k];
        EXPECT_DOUBLE_EQ(s[k].coverage, by_hand[k]) << names[k];
        EXPECT_TRUE(s[k].has_theory);
    }
    EXPECT_DOUBLE_EQ(s[2].population, 1.0);
}

TEST(SummaryComputeTest, UnknownCorrelationsHaveNoTheoryOrCoverage) {
    const std::vector<statistic_summary> s = summarised(small_table(), {});
    EXPECT_FALSE(s[4].has_population);
    EXPECT_FALSE(s[4].has_theory);
    EXPECT_FALSE(s[4].has_coverage);
    EXPECT_TRUE(s[0].has_coverage);
}

// The moments are summed in one pass; values far from 0 with a small spread must not lose
// their standard deviation to cancellation (a plain sum of squares keeps none of it here).
TEST(SummaryComputeTest, OnePassMomentsKeepTheSpreadOfValuesFarFromZero) {
    sample_table t = small_table();
    for (std::vector<float>& column : t.columns) {
        column.clear();
        for (int i = 0; i < 7 * 14285; ++i)
            column.push_back(4096.0f + static_cast<float>(i % 7) / 1024.0f);
    }
    t.runs[0].samples_found = 7 * 14285;
    const std::vector<statistic_summary> s = summarised(t, {0.5});
    // i % 7 over whole cycles: mean 3/1024, variance 4/1024^2 (population), n/(n-1) for sd.
    const double n = 7 * 14285;
    EXPECT_NEAR(s[0].observed_mean, 4096.0 + 3.0 / 1024.0, 1e-9);
    EXPECT_NEAR(s[0].observed_sd, 2.0 / 1024.0 * std::sqrt(n / (n - 1)), 1e-9);
}

TEST(SummaryComputeTest, HistogramBinsAreContiguousAndHoldEverySample) {
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(static_cast<float>(std::sin(i * 0.37) * 0.3));
    values.push_back(0.3f);  // the maximum on a round edge lands in the last bin
    statistic_summary s;
    s.has_theory = true;
    s.theory = make_exact_distribution(statistic_kind::mean, 20, 0);
    const histogram h = make_histogram(values, s);
    ASSERT_GE(h.bins.size(), 5u);
    ASSERT_LE(h.bins.size(), 26u);
    std::size_t total = 0;
    double expected = 0;
    for (std::size_t b = 0; b < h.bins.size(); ++b) {
        total += h.bins[b].count;
        expected += h.bins[b].expected;
        if (b > 0) {
            EXPECT_DOUBLE_EQ(h.bins[b].low, h.bins[b - 1].high);
        }
    }
    EXPECT_EQ(total, values.size());
    EXPECT_LE(h.bins.front().low, -0.3);
    EXPECT_GT(h.bins.back().high, 0.3);
    const boost::math::normal population(0, 1 / std::sqrt(20.0));
    EXPECT_NEAR(expected,
                1001 * (boost::math::cdf(population, h.bins.back().high) -
                        boost::math::cdf(population, h.bins.front().low)),
                1e-9);
}

TEST(SummaryComputeTest, KolmogorovSmirnovOfExactQuantilesIsHalfAStep) {
    // Values at the (i - 1/2)/N quantiles sit half a step from the empirical function.
    const exact_distribution d = make_exact_distribution(statistic_kind::mean, 20, 0);
    const boost::math::normal population(0, d.sd);
    std::vector<float> values;
    const int n = 400;
    for (int i = n; i >= 1; --i)
        values.push_back(static_cast<float>(boost::math::quantile(population, (i - 0.5) / n)));
    const fit_test fit = kolmogorov_smirnov(values, d);
    EXPECT_NEAR(fit.distance, 0.5 / n, 1e-6);
    EXPECT_GT(fit.p_value, 0.999);
    // Shifted by one standard error, the fit fails.
    for (float& v : values)
        v += static_cast<float>(d.sd);
    EXPECT_LT(kolmogorov_smirnov(values, d).p_value, 1e-10);
}

TEST(SummaryComputeTest, KolmogorovTailMatchesPrintedCriticalValues) {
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

}  // namespace
}  // namespace kestrune::summary
