// The human-readable summary on the standard output: the list of runs, the table of every
// statistic, and the histogram of one statistic with its goodness-of-fit line; 80 columns.
#pragma once

#include <string>
#include <vector>

#include "summary/sample_table.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

std::string render_run_list(const std::string& file, const sample_table& table);
// Every statistic with its Monte Carlo errors under it ("±" when `unicode`, "+-" otherwise).
std::string render_summary_table(const std::string& file, const sample_table& table,
                                 const summary_result& result, bool unicode);
// The histogram of one figure, with its fit line when it has one. Unicode block characters
// when `unicode`, ASCII otherwise.
std::string render_histogram(const statistic_summary& s, const statistic_figure& figure,
                             bool unicode);

}  // namespace kestrune::summary
