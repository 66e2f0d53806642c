// The numbers of a summary, computed from the sample table: per statistic the observed and the
// exact mean and standard deviation and the coverage of its 95 % interval; the histogram of one
// statistic with the counts the exact density expects; the Kolmogorov-Smirnov test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "summary/exact_theory.h"
#include "summary/sample_table.h"

namespace kestrune::summary {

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
};

// Population means 0 and standard deviations 1; the correlations in pair order, or none when
// `correlations` is empty. The observed figures come from the table's moments, whose coverage
// was counted for the same population values (sample_fold.h).
std::vector<statistic_summary> summarise_statistics(const sample_table& table,
                                                    const std::vector<double>& correlations);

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
bool interval_rule_exists(statistic_kind kind, double n, double population);
interval_rule make_interval_rule(statistic_kind kind, double n, double population);
bool interval_covers(const interval_rule& rule, double value, double sample_sd);

struct histogram_bin {
    double low = 0;
    double high = 0;
    std::size_t count = 0;
    double expected = 0;  // samples x exact probability of the bin, when there is a theory
};

struct histogram {
    std::vector<histogram_bin> bins;
    std::size_t samples = 0;
    bool has_expected = false;
};

// Bins of a round width over the observed range: about 2 N^(1/3) of them, 5 to 25.
histogram make_histogram(const std::vector<float>& values, const statistic_summary& s);

struct fit_test {
    double distance = 0;  // largest gap between the empirical and the exact distribution function
    double p_value = 1;
};

fit_test kolmogorov_smirnov(const std::vector<float>& values, const exact_distribution& d);
// Probability that the Kolmogorov statistic sqrt(N) D of a true fit exceeds lambda (the limit
// distribution; the caller applies Stephens' small-sample correction to lambda).
double kolmogorov_tail(double lambda);

}  // namespace kestrune::summary
