// The summary's numbers against a small reference of the test's own: means and standard
// deviations by a one-pass long double sum, interval coverage from quantiles out of printed
// tables, the histogram's bookkeeping and the Kolmogorov-Smirnov figures.
#include "summary/summary_compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "summary/render_terminal.h"
#include "summary/sample_fold.h"
#include "tests/summary/one_run_table.h"

namespace kestrune::summary {
namespace {

// Quantiles from printed tables, for 9 degrees of freedom and the 95 % level.
constexpr double t_9 = 2.262157;
constexpr double chi_9_low = 2.700389;
constexpr double chi_9_high = 19.022768;
constexpr double z_975 = 1.959964;

// Six samples of 10 cases, two variables, rho 0.5 in the population.
sample_table small_table() {
    sample_table t = table_of_one_run(2, 10, 6);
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

sample_table folded(sample_table t, const std::vector<double>& rho) {
    fold_columns(t, rho);
    return t;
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
    // The central fourth moment, which the sd's error takes where no exact law is known:
    // (81 + 16 + 1 + 0 + 1 + 16 + 81) / 7 = 28 steps of 1/1024 to the fourth.
    EXPECT_NEAR(s[0].observed_fourth, 28.0 / std::pow(1024.0, 4),
                1e-6 * 28.0 / std::pow(1024.0, 4));
}

TEST(SummaryComputeTest, HistogramBinsAreContiguousAndHoldEverySample) {
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(static_cast<float>(std::sin(i * 0.37) * 0.3));
    values.push_back(0.3f);  // the maximum on a round edge lands in the last bin
    const exact_distribution theory = make_exact_distribution(statistic_kind::mean, 20, 0);
    const histogram h = make_histogram(values, &theory);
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

TEST(SummaryComputeTest, KolmogorovSmirnovOfOneSampleHasTheExactPValue) {
    // D = max(F, 1 - F) = 0.5911 for one value; P(D >= 0.5911) = 2 (1 - 0.5911) exactly.
    const exact_distribution d = make_exact_distribution(statistic_kind::mean, 20, 0);
    const boost::math::normal population(0, d.sd);
    const auto value = static_cast<float>(boost::math::quantile(population, 0.4089));
    const fit_test fit = kolmogorov_smirnov({value}, d);
    EXPECT_NEAR(fit.distance, 0.5911, 1e-6);
    EXPECT_NEAR(fit.p_value, 0.8178, 1e-5);
    EXPECT_TRUE(fit.exact);
}

TEST(SummaryComputeTest, ValuesOnAnEdgeAsPrintedLandInTheBinThatStartsThere) {
    // Every hundredth from 0 to 1 as the file writes it: 0.7f is below 0.7 in binary, 1.0 is
    // the top edge of 0.98-1.00 when dividing by a binary step.
    std::vector<float> values;
    for (int k = 0; k <= 100; ++k)
        values.push_back(static_cast<float>(k / 100.0));
    for (int k = 0; k < 6; ++k)
        values.push_back(1.0f);
    const histogram h = make_histogram(values, nullptr);
    ASSERT_FALSE(h.bins.empty());
    for (const histogram_bin& b : h.bins) {
        // The reference compares the texts of seven decimals with the printed edges.
        char low[32], high[32];
        std::snprintf(low, sizeof low, "%.*f", h.decimals, b.low);
        std::snprintf(high, sizeof high, "%.*f", h.decimals, b.high);
        std::size_t inside = 0;
        for (float v : values) {
            char text[32];
            std::snprintf(text, sizeof text, "%.7f", static_cast<double>(v));
            const long double x = std::strtold(text, nullptr);
            inside += std::strtold(low, nullptr) <= x && x < std::strtold(high, nullptr) ? 1 : 0;
        }
        EXPECT_EQ(b.count, inside) << low << " to " << high;
    }
    EXPECT_EQ(h.bins.back().count, 7u);  // the 1.0s in 1.0-1.1
}

TEST(SummaryComputeTest, CorrelationOfTwoCasesIsCountedAtItsTwoPoints) {
    sample_table t = small_table();
    t.runs[0].case_count = 2;
    t.columns[4] = {1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
    const summary_result result = compute_summary(folded(t, {0.5}), {0.5}, {{4}, false, false});
    const statistic_summary& r = result.statistics[4];
    ASSERT_TRUE(r.has_theory);
    EXPECT_TRUE(r.theory.two_point);
    EXPECT_FALSE(r.has_coverage);
    EXPECT_EQ(r.coverage_missing, missing_figure::fisher_needs_four);
    const histogram& h = result.figures[0].bins;
    ASSERT_TRUE(h.point_masses);
    ASSERT_EQ(h.bins.size(), 2u);
    EXPECT_EQ(h.bins[0].count, 2u);
    EXPECT_EQ(h.bins[1].count, 4u);
    EXPECT_NEAR(h.bins[1].expected, 6 * (0.5 + std::asin(0.5) / std::numbers::pi), 1e-12);
    EXPECT_FALSE(result.figures[0].has_fit);  // no KS test of a discrete law
}

TEST(SummaryComputeTest, EveryDashHasItsReason) {
    sample_table t = small_table();
    struct reason_case {
        double n, rho;
        missing_figure theory, coverage;
    };
    const reason_case cases[] = {
        {3, 0.5, missing_figure::none, missing_figure::fisher_needs_four},
        {20, 1.0, missing_figure::rho_at_one, missing_figure::rho_at_one},
        {20.5, 0.5, missing_figure::cases_not_whole, missing_figure::cases_not_whole},
        {1, 0.5, missing_figure::too_few_cases, missing_figure::fisher_needs_four},
    };
    for (const reason_case& c : cases) {
        t.runs[0].case_count = c.n;
        const std::vector<statistic_summary> s = summarised(t, {c.rho});
        EXPECT_EQ(s[4].theory_missing, c.theory) << c.n << " " << c.rho;
        EXPECT_EQ(s[4].coverage_missing, c.coverage) << c.n << " " << c.rho;
    }
    EXPECT_EQ(summarised(small_table(), {})[4].theory_missing, missing_figure::population_unknown);
}

// `count` samples of one correlation of n cases, all mean and sd columns at their centres.
sample_table correlation_table(double n, const std::vector<float>& r) {
    sample_table t = small_table();
    t.runs[0].case_count = n;
    t.runs[0].samples_found = r.size();
    for (std::size_t k = 0; k < 4; ++k)
        t.columns[k].assign(r.size(), k < 2 ? 0.0f : 1.0f);
    t.columns[4] = r;
    return t;
}

TEST(SummaryComputeTest, FisherViewBinsZWithTheExactLawAndItsNormalApproximation) {
    // Values of r at the exact (i - 1/2)/N quantiles of n = 10, rho = 0.6, and two r = 1 that
    // have no z.
    const exact_distribution d = make_exact_distribution(statistic_kind::correlation, 10, 0.6);
    std::vector<float> r;
    for (int i = 1; i <= 400; ++i) {
        const double p = (i - 0.5) / 400;
        double low = -1, high = 1;  // the quantile by bisection of the exact distribution
        for (int step = 0; step < 60; ++step)
            (exact_cdf(d, (low + high) / 2) < p ? low : high) = (low + high) / 2;
        r.push_back(static_cast<float>((low + high) / 2));
    }
    r.push_back(1.0f);
    r.push_back(1.0f);
    const histogram h = make_z_histogram(r, &d);
    EXPECT_TRUE(h.fisher_z);
    EXPECT_TRUE(h.has_normal);
    EXPECT_EQ(h.outside, 2u);
    std::size_t counted = 0;
    double expected = 0, normal = 0;
    for (const histogram_bin& b : h.bins) {
        counted += b.count;
        expected += b.expected;
        normal += b.normal;
        // Values at the exact quantiles fill each bin as the exact law expects, to rounding.
        EXPECT_NEAR(static_cast<double>(b.count), b.expected * 400 / 402, 1.5) << b.low;
    }
    EXPECT_EQ(counted, 400u);
    EXPECT_NEAR(expected, 402, 1);
    EXPECT_NEAR(normal, 402, 1);
    EXPECT_LE(h.bins.front().low,
              std::atanh(static_cast<double>(*std::min_element(r.begin(), r.end()))));
}

// On the z scale the QQ plot is of z = atanh(r) on both axes (it once stayed on r), with no
// point for an |r| >= 1; an r just above 1, as single rounding leaves it, is counted apart.
// At n = 2, rho = 0 every r is -1 or 1 with (r - E r)^2 = 1: the delta method's error of the
// sd is 0, which once printed "+-0" and marked every sd. The binomial range of the sd holds an
// even split, and marks a set of samples that is all at r = 1.
TEST(SummaryComputeTest, TwoCasesJudgeTheSdOfRByItsBinomialRange) {
    std::vector<float> r(1312, 1.0f);
    std::fill(r.begin(), r.begin() + 650, -1.0f);
    const sample_table t = folded(correlation_table(2, r), {0.0});
    const statistic_summary s = summarise_statistics(t, {0.0})[4];
    ASSERT_TRUE(s.has_sd_range);
    EXPECT_FALSE(s.sd_off);
    EXPECT_LT(s.sd_low, s.observed_sd);
    EXPECT_GE(s.sd_high, s.observed_sd);
    summary_result result;
    result.statistics = summarise_statistics(t, {0.0});
    const std::string table = render_summary_table("stats.out", t, result, false);
    const std::string rows = table.substr(table.find("\nr1_2"));  // its row and the line under it
    const std::string row = rows.substr(0, rows.find("\n\n"));
    for (std::size_t at = row.find("+-0"); at != std::string::npos; at = row.find("+-0", at + 1))
        EXPECT_EQ(row[at + 3], '.') << row;  // +-0.028, never +-0
    EXPECT_EQ(row.find("*"), std::string::npos) << row;
    EXPECT_NE(row.find("[0.99"), std::string::npos) << row;
    const statistic_summary same =
        summarised(correlation_table(2, std::vector<float>(1312, 1.0f)), {0.0})[4];
    EXPECT_TRUE(same.sd_off);
}

TEST(SummaryComputeTest, FisherViewQuantilesAreOfZAndRBeyondOneIsCounted) {
    std::vector<float> r;
    for (int i = 0; i < 200; ++i)
        r.push_back(static_cast<float>(0.2 + 0.7 * i / 199.0));
    r.push_back(1.0f);
    r.push_back(std::nextafter(1.0f, 2.0f));
    const sample_table t = folded(correlation_table(10, r), {0.6});
    summary_request request;
    request.chosen = {4};
    request.quantiles = true;
    const summary_result on_r = compute_summary(t, {0.6}, request);
    request.fisher_z = true;
    const summary_result on_z = compute_summary(t, {0.6}, request);
    const auto& points = on_z.figures[0].quantiles;
    ASSERT_FALSE(points.empty());
    std::size_t k = 0;
    for (const auto& [exact, observed] : on_r.figures[0].quantiles) {
        if (std::fabs(observed) >= 1.0) continue;
        ASSERT_LT(k, points.size());
        EXPECT_DOUBLE_EQ(points[k].first, std::atanh(exact));
        EXPECT_DOUBLE_EQ(points[k].second, std::atanh(observed));
        ++k;
    }
    EXPECT_EQ(k, points.size());
    EXPECT_EQ(on_z.figures[0].bins.outside, 2u);
    EXPECT_EQ(on_z.figures[0].bins.beyond, 1u);
}

TEST(SummaryComputeTest, QuantilePointsPairOrderStatisticsWithExactQuantiles) {
    const exact_distribution d = make_exact_distribution(statistic_kind::mean, 20, 0);
    const boost::math::normal population(0, d.sd);
    std::vector<float> values;
    for (int i = 999; i >= 0; --i)  // at their own quantiles, out of order
        values.push_back(static_cast<float>(boost::math::quantile(population, (i + 0.5) / 1000)));
    const auto all = quantile_points(values, d, 5000);
    ASSERT_EQ(all.size(), 1000u);
    for (const auto& [exact, observed] : all)
        EXPECT_NEAR(observed, exact, 1e-6);
    const auto some = quantile_points(values, d, 100);
    ASSERT_EQ(some.size(), 100u);
    EXPECT_TRUE(std::is_sorted(some.begin(), some.end()));
    EXPECT_NEAR(some.front().first, boost::math::quantile(population, 5.5 / 1000), 1e-12);
    EXPECT_TRUE(quantile_points({}, d, 100).empty());
}

TEST(SummaryComputeTest, NormalOverlayCountsTheNormalLawOfTheExactMoments) {
    summary_request request;
    request.chosen = {2, 4};
    request.every_figure = true;
    request.normal = true;
    const summary_result result = compute_summary(folded(small_table(), {0.5}), {0.5}, request);
    ASSERT_EQ(result.figures.size(), 2u);
    for (const statistic_figure& f : result.figures) {
        const statistic_summary& s = result.statistics[f.column];
        ASSERT_TRUE(f.bins.has_normal) << s.name;
        EXPECT_EQ(f.bins.normal_mean, s.theory.mean);
        EXPECT_EQ(f.bins.normal_sd, s.theory.sd);
        const boost::math::normal normal(s.theory.mean, s.theory.sd);
        for (const histogram_bin& b : f.bins.bins)
            EXPECT_NEAR(b.normal,
                        6 * (boost::math::cdf(normal, b.high) - boost::math::cdf(normal, b.low)),
                        1e-12);
    }
    request.normal = false;
    EXPECT_FALSE(
        compute_summary(folded(small_table(), {0.5}), {0.5}, request).figures[0].bins.has_normal);
}

TEST(SummaryComputeTest, MonteCarloErrorsTellChanceFromAFault) {
    // n = 5, rho = 0.999, 500 samples: an observed sd of r of 0.00195 against the exact 0.0042 is
    // what the heavy lower tail of r gives by chance when no sample reaches far into it.
    std::vector<float> r;
    for (int i = 0; i < 500; ++i)
        r.push_back(static_cast<float>(0.9988 + 0.00195 * std::sqrt(2.0) * std::sin(i * 0.7)));
    const statistic_summary s = summarised(correlation_table(5, r), {0.999})[4];
    EXPECT_NEAR(s.observed_sd, 0.00195, 2e-5);
    EXPECT_NEAR(s.theory.sd, 0.0041880066057035, 1e-9);
    EXPECT_GT(3 * s.sd_error, s.theory.sd - s.observed_sd);
    EXPECT_FALSE(s.sd_off);
    // Its mean error is the exact sd over sqrt(500).
    EXPECT_NEAR(s.mean_error, s.theory.sd / std::sqrt(500.0), 1e-15);
    EXPECT_DOUBLE_EQ(s.coverage_error, std::sqrt(s.exact_coverage * (1 - s.exact_coverage) / 500));
    EXPECT_NEAR(s.exact_coverage, 0.959156227997951, 3e-9);

    // Means of 20 cases 0.1 above 0, over 400 samples: 0.1 is 4.5 errors of 0.022.
    std::vector<float> shifted;
    for (int i = 0; i < 400; ++i)
        shifted.push_back(static_cast<float>(0.1 + 0.2236 * std::sin(i * 0.7) * std::sqrt(2.0)));
    sample_table t = correlation_table(20, std::vector<float>(400, 0.5f));
    t.columns[0] = shifted;
    const statistic_summary m = summarised(t, {0.5})[0];
    EXPECT_NEAR(m.mean_error, 1 / std::sqrt(20.0 * 400), 1e-15);
    EXPECT_TRUE(m.mean_off);
    EXPECT_FALSE(m.sd_off);
    // The t interval holds exactly 95 %; every sd of 1 and a mean of 0 is covered every time.
    const statistic_summary flat = summarised(t, {0.5})[1];
    EXPECT_DOUBLE_EQ(flat.exact_coverage, 0.95);
    EXPECT_TRUE(flat.coverage_off);
}

}  // namespace
}  // namespace kestrune::summary
