// The points of a QQ plot of a statistic: its observed quantiles against the exact ones, at
// most a few hundred of them however many samples there are.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "summary/exact_theory.h"

namespace kestrune::summary {

// (exact quantile, observed quantile) at the probabilities (i - 1/2)/N of the order statistics,
// every one for up to `most` samples, `most` of them evenly spread otherwise.
std::vector<std::pair<double, double>> quantile_points(const std::vector<float>& values,
                                                       const exact_distribution& d,
                                                       std::size_t most);

}  // namespace kestrune::summary
