// A figure of small multiples as plain SVG text: per statistic the histogram on a density
// scale, the exact density curve, a line at the population value, marks at the observed and
// the exact mean, a title, axis ticks and labels.
#pragma once

#include <string>
#include <vector>

#include "summary/sample_table.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

// One panel per figure of the result, under a title line.
std::string render_svg(const std::string& title, const run_info& run, const summary_result& result);

// The title of a figure: the file and run, n, the samples and the population correlations.
std::string figure_title(const std::string& file, const sample_table& table,
                         const summary_result& result);

}  // namespace kestrune::summary
