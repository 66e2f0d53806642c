// The central 95 % range of the observed sd of N samples of a statistic, from the statistic's
// exact law: where that law has a heavy tail against N (r near |rho| = 1 at small n), or is the
// two-point law of r at n = 2, one symmetric standard error misleads.
#pragma once

#include <cstddef>

#include "summary/exact_theory.h"

namespace kestrune::summary {

// The rule: the two-point law always; any other law where (kurtosis - 1) / N exceeds 1/10,
// that is where one standard error of the observed sd would exceed 16 % of the exact sd.
bool sd_range_needed(const exact_distribution& d, std::size_t samples);

struct value_range {
    double low = 0;
    double high = 0;
};

// The 2.5 % and the 97.5 % quantile of the sd (divisor N - 1) of N values drawn from `d`
// (N >= 2): exact for the two-point law (K of N at r = 1 is binomial) and for a mean (sigma
// times the root of a chi-square over N - 1); otherwise from a simulation of 10 000 sets of N
// draws from the exact law with a fixed seed, the same at every call, to about 1 %.
value_range observed_sd_range(const exact_distribution& d, std::size_t samples);

}  // namespace kestrune::summary
