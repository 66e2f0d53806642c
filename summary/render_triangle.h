// The correlations of a run of many variables as a triangle of small panels on common axes:
// pair (i, j) in row i, column j - 1, so that the 45 of 10 variables fit one screen.
#pragma once

#include <string>

#include "summary/summary_compute.h"

namespace kestrune::summary {

// Whether the figures are the histograms of every correlation of at least 4 variables.
[[nodiscard]] bool triangle_fits(const summary_result& result);

std::string render_triangle_svg(const std::string& title, const summary_result& result);

}  // namespace kestrune::summary
