// The human-readable summary on the standard output: the list of runs, the table of every
// statistic, and the histogram of one statistic with its goodness-of-fit line; 80 columns.
#pragma once

#include <string>
#include <vector>

#include "summary/sample_table.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

std::string render_run_list(const std::string& file, const sample_table& table);
std::string render_summary_table(const std::string& file, const sample_table& table,
                                 const std::vector<statistic_summary>& statistics);
// `fit` is null when there is no exact distribution to test against. Unicode block characters
// when `unicode`, ASCII otherwise.
std::string render_histogram(const statistic_summary& s, const histogram& h, const fit_test* fit,
                             bool unicode);

// A number with no more decimals than a step of `step` needs (0.05 gives 2, 0.025 gives 3).
int decimals_for_step(double step);

}  // namespace kestrune::summary
