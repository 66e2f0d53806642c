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
// times the root of a chi-square over N - 1). Otherwise one value of each set is integrated over
// the exact law and the others are drawn: at N = 2 the other is taken at the middles of 2000
// equal strata of the law, a quadrature good to a few parts in 100 000; past that 10 000 sets
// or more are drawn with a fixed seed, the same at every call, to about 1 % (a standard
// deviation's draws by an exact gamma sampler). The quantiles are the roots of the estimated
// distribution function, found by TOMS 748 in about ten passes.
value_range observed_sd_range(const exact_distribution& d, std::size_t samples);

}  // namespace kestrune::summary
