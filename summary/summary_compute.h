// The numbers of a summary, computed from the sample table: per statistic the observed and the
// exact mean and standard deviation with their Monte Carlo errors and the coverage of its 95 %
// interval; the histograms of the chosen statistics; the Kolmogorov-Smirnov test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "summary/exact_theory.h"
#include "summary/histogram.h"
#include "summary/kolmogorov.h"
#include "summary/quantile_plot.h"
#include "summary/sample_table.h"

namespace kestrune::summary {

// Why a figure of the table is a dash: the table explains every one that occurs, once.
enum class missing_figure {
    none,
    population_unknown,  // a correlation without --corr or --answers
    cases_not_whole,     // the exact laws and the intervals are for a whole n
    too_few_cases,       // n below 2 for a mean's or sd's interval, or for the law of an sd
    rho_at_one,          // |rho| = 1: every r is rho, there is no density and no interval
    fisher_needs_four,   // the Fisher-z interval's sd 1/sqrt(n - 3) needs n > 3
};

struct statistic_summary {
    statistic_id id;
    std::string name;
    std::size_t samples = 0;
    double observed_mean = 0;
    double observed_sd = 0;  // over the samples, divisor samples - 1; NaN for one sample
    bool has_population = false;
    double population = 0;
    bool has_theory = false;
    exact_distribution theory;  // valid when has_theory
    bool has_coverage = false;
    double coverage = 0;  // share of samples whose 95 % interval holds the population value
    missing_figure theory_missing = missing_figure::none;
    missing_figure coverage_missing = missing_figure::none;
    double observed_fourth = 0;  // central fourth moment over the samples, divisor samples
    // Monte Carlo standard errors: how far the observed figures of this many samples scatter
    // around the exact ones by chance alone, from the exact law where it is known (the
    // observed moments stand in otherwise); NaN where they are not known.
    double mean_error = 0;
    double sd_error = 0;
    // Where the exact law has a heavy tail for this many samples (or is the two-point law of r
    // at n = 2), the observed sd is judged by its central 95 % range from that law instead.
    bool has_sd_range = false;
    double sd_low = 0;
    double sd_high = 0;
    bool has_exact_coverage = false;
    double exact_coverage = 0;  // 0.95 for the t and chi-square intervals; Fisher-z's from r's law
    double coverage_error = 0;  // binomial, sqrt(c (1 - c) / samples) at the exact coverage
    // More than off_limit standard errors from the exact figure: too far for chance.
    bool mean_off = false;
    bool sd_off = false;  // or outside its range, where it has one
    bool coverage_off = false;
};

constexpr double off_limit = 3.0;

// Population means 0 and standard deviations 1; the correlations in pair order, or none when
// `correlations` is empty. The observed figures come from the table's moments, whose coverage
// was counted for the same population values (sample_fold.h).
std::vector<statistic_summary> summarise_statistics(const sample_table& table,
                                                    const std::vector<double>& correlations);

// The observed figures of `s` (its mean, sd, coverage and their Monte Carlo errors and marks)
// for other moments of the same statistic, its population and theory kept: the figures after
// the first samples of a run, which at all of them are the table's. The sd's range holds for
// the number of samples it was drawn for: for other counts the sd is judged by its error.
void observe_moments(const statistic_moments& moments, statistic_summary& s);

// The exact density of the statistic at x, on Fisher's z scale when fisher_z (the density of r
// carried over by dr/dz = 1 - r^2); NaN for r at -1 and 1, where it has none (at n = 3 it is
// infinite there), so that a curve stops short of them rather than drop to 0.
double density_on_scale(const statistic_summary& s, bool fisher_z, double x);

// The exact laws made so far, by kind, n and population value, with the Fisher-z interval's
// exact coverage and the observed sd's range once they are needed: a file of many like runs
// makes each once.
struct made_theory {
    statistic_kind kind = statistic_kind::mean;
    double n = 0;
    double population = 0;
    exact_distribution theory;
    bool has_fisher_coverage = false;
    double fisher_coverage = 0;
    bool has_sd_range = false;  // the observed sd's range for sd_range_samples samples
    std::size_t sd_range_samples = 0;
    double sd_low = 0;
    double sd_high = 0;
};
using theory_cache = std::vector<made_theory>;

// Statistic k of the table's kept run alone, as summarise_statistics gives it.
statistic_summary summarise_statistic(const sample_table& table, std::size_t k,
                                      const std::vector<double>& correlations,
                                      theory_cache& theories);

// Whether the 95 % interval of one sample's statistic holds the population value: a t interval
// for a mean (with the sample's own sd), a chi-square interval for a standard deviation, a
// Fisher-z interval for a correlation.
struct interval_rule {
    statistic_kind kind;
    double n;
    double population;
    double half_width;  // t quantile / sqrt(n) for means; z quantile / sqrt(n - 3) for r
    double low_chi;     // chi-square quantiles for standard deviations, n - 1 degrees
    double high_chi;
    // For r, the Fisher-z interval carried back to r, tanh(atanh(rho) -+ half_width): the
    // interval of a sample holds rho exactly when its r lies within these, which spares an
    // atanh per sample (a quarter of the time of a large file).
    double low_r;
    double high_r;
};
[[nodiscard]] bool interval_rule_exists(statistic_kind kind, double n, double population);
interval_rule make_interval_rule(statistic_kind kind, double n, double population);
[[nodiscard]] bool interval_covers(const interval_rule& rule, double value, double sample_sd);

struct fit_test {
    double distance = 0;  // largest gap between the empirical and the exact distribution function
    double p_value = 1;
    bool exact = true;  // the exact distribution of D for this many samples, or its limiting form
};

fit_test kolmogorov_smirnov(const std::vector<float>& values, const exact_distribution& d);
// The histogram of one chosen statistic; the first chosen one also has its fit test, the one
// the terminal shows under its histogram.
struct statistic_figure {
    std::size_t column = 0;
    histogram bins;
    bool has_fit = false;
    fit_test fit;
    std::vector<std::pair<double, double>> quantiles;  // (exact, observed), when asked for
};

// Everything the renderers show: every statistic of the kept run in column order, and the
// figures of the chosen ones.
struct summary_result {
    std::vector<statistic_summary> statistics;
    std::vector<statistic_figure> figures;
    std::string pooled;  // "runs 1, 2 pooled" when the table holds the samples of several runs
};

struct summary_request {
    std::vector<std::size_t> chosen;  // columns of the figures
    bool every_figure = false;        // false: only the first chosen one gets its histogram
    bool fisher_z = false;            // correlations binned on z = atanh(r)
    bool quantiles = false;           // the points of a QQ plot for every figure with a theory
    bool every_fit = false;           // the fit test of every figure, not only of the first
    bool normal = false;              // the counts of N(exact mean, exact sd^2) beside the exact
};

summary_result compute_summary(const sample_table& table, const std::vector<double>& correlations,
                               const summary_request& request);

// Probability that the Kolmogorov statistic sqrt(N) D of a true fit exceeds lambda (the limit
// distribution; the caller applies Stephens' small-sample correction to lambda).
double kolmogorov_tail(double lambda);

}  // namespace kestrune::summary
