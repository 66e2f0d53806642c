// The exact sampling distributions of a mean, a standard deviation and a correlation of n cases
// drawn from a joint normal population with means 0 and variances 1.
#pragma once

#include <vector>

#include "summary/statistic_kind.h"

namespace kestrune::summary {

struct exact_distribution {
    statistic_kind kind = statistic_kind::mean;
    double n = 0;    // cases per sample
    double rho = 0;  // population correlation (correlations only)
    double mean = 0;
    double sd = 0;
    double fourth = 0;  // the central fourth moment, for the Monte Carlo error of an observed sd
    // At n = 2 every r is -1 or +1: a two-point law with P(r = 1) = 1/2 + arcsin(rho)/pi.
    bool two_point = false;
    double p_plus = 0;
    // Correlations: the distribution function tabulated over a grid in Fisher's z = atanh(r),
    // with the density in z at the same points, for cubic Hermite interpolation.
    std::vector<double> z;
    std::vector<double> cumulative;
    std::vector<double> z_density;
};

// Whether the exact distribution is known for this kind, sample size and population value:
// a whole n of at least 1 (mean), 2 (standard deviation), 2 (correlation, |rho| <= 1: the
// two-point law) or 3 (correlation, |rho| < 1: a density).
[[nodiscard]] bool exact_theory_exists(statistic_kind kind, double n, double rho);

exact_distribution make_exact_distribution(statistic_kind kind, double n, double rho);

// The density is 0 everywhere for the two-point law; exact_cdf steps at -1 and 1.
double exact_density(const exact_distribution& d, double x);
double exact_cdf(const exact_distribution& d, double x);
// The p-quantile of the exact law, 0 < p < 1 (a correlation's by bisection of its table).
double exact_quantile(const exact_distribution& d, double p);

// The share of samples whose 95 % Fisher-z interval, atanh(r) -+ 1.959964/sqrt(n - 3), holds
// rho: not 95 % but what the exact distribution of r gives (n > 3).
double fisher_interval_coverage(const exact_distribution& d, double half_width);

// Hotelling's form of the density of a sample correlation r of n cases, population value rho.
double correlation_density(double r, double rho, double n);

}  // namespace kestrune::summary
