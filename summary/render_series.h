// One statistic over several runs: the table with a row per run, and the figure of its observed
// standard deviation against n, with the Monte Carlo errors and the exact curve through it.
#pragma once

#include <string>

#include "summary/run_series.h"

namespace kestrune::summary {

std::string render_series_table(const std::string& file, const run_series& series, bool unicode);
std::string render_series_svg(const std::string& file, const run_series& series);

// The exact standard deviation of the series' statistic at each of `n` (all rows share its
// kind and population value); empty when they do not share them or have no exact law.
std::vector<std::pair<double, double>> exact_sd_curve(const run_series& series,
                                                      const std::vector<double>& n);

}  // namespace kestrune::summary
