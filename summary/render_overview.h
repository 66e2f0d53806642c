// The correlations of many variables at a glance in the terminal: a triangle of their KS
// p-values and one of the coverages seen, with how many of each are far out.
#pragma once

#include <string>

#include "summary/summary_compute.h"

namespace kestrune::summary {

// Whether the figures are every correlation of at least 4 variables, and the one-screen
// overview of them that then stands in for a histogram: a triangle of KS p-values and one of
// the coverages seen, with how many of each are far out.
[[nodiscard]] bool overview_fits(const summary_result& result);
std::string render_correlation_overview(const summary_result& result);

}  // namespace kestrune::summary
