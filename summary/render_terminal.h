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
// `first` (an overview that one screen holds) stands between the lines that say which run it
// is and the table, which can run to 130 lines.
std::string render_summary_table(const std::string& file, const sample_table& table,
                                 const summary_result& result, bool unicode,
                                 const std::string& first = "");
// The parts of a row of statistics that the run table and the side-by-side table share: the
// two heading lines (each starting with 16 columns of its own), the figures of a
// statistic there, the line of their Monte Carlo errors under them (empty when none is known),
// and the notes under the table: what the errors and marks mean and why a figure is a dash.
std::string figures_heading(const char* first, const char* second);
std::string statistic_figures(const statistic_summary& s);
std::string statistic_errors(const statistic_summary& s, const char* plus_minus);
// A Monte Carlo error as the table writes it, after `plus_minus`; empty when not known. The
// sd's is its central 95 % range where it has one.
std::string error_figure(double error, const char* plus_minus);
std::string sd_error_figure(const statistic_summary& s, const char* plus_minus);
// `text` after blanks up to `width` characters (not bytes: "±" is two).
std::string right_aligned(const std::string& text, std::size_t width);
std::string table_notes(const std::vector<statistic_summary>& statistics, const char* plus_minus);

// The histogram of one figure, with its fit line when it has one. Unicode block characters
// when `unicode`, ASCII otherwise.
std::string render_histogram(const statistic_summary& s, const statistic_figure& figure,
                             bool unicode);

}  // namespace kestrune::summary
