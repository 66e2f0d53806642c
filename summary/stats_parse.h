// Reads a stats.out into a sample_table: the list of its runs and, in one pass, the moments of
// every statistic of one run and the values of the statistics that are to be drawn or tested.
// The text is read once, in pieces, so that pipes and large files work alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "companion/output_file.h"
#include "summary/sample_table.h"

namespace kestrune::summary {

// What is wrong with the file, and on which line (0 when no line is to blame).
struct parse_failure {
    std::size_t line = 0;
    std::string message;
};

enum class kept_values { all, chosen, first_chosen, none };

// What to keep of the file.
struct parse_request {
    // Which run: its 1-based number in the file (in the order of their first blocks), or 0 for
    // the last one. A run number beyond the runs of the file keeps nothing.
    std::size_t keep_run = 0;
    // The population correlations in pair order, for the coverage of the correlations' intervals
    // (none when empty); the means' population values are 0, the standard deviations' 1.
    std::vector<double> correlations;
    // Whose every value is kept: all statistics, those that `stat` chooses (as --stat names
    // them, statistic_choice.h), the first of them, or none; of the others only their moments.
    kept_values keep = kept_values::all;
    std::string stat;
    // When set, the CSV rows of the kept run are written here as its blocks are read (begun
    // afresh whenever a later run becomes the last one), and its values need not be kept.
    companion::output_file* csv = nullptr;
    // Runs (1-based) whose statistics are each folded on their own into
    // sample_table::run_moments, all in the same one pass, no values kept.
    std::vector<std::size_t> each_run;
};

// A path of "-" reads the standard input.
[[nodiscard]] bool parse_stats_file(const std::string& path, const parse_request& request,
                                    sample_table& table, parse_failure& failure);
// The same over text already in memory (tests, and the byte stream of a file).
[[nodiscard]] bool parse_stats_text(const std::string& text, const parse_request& request,
                                    sample_table& table, parse_failure& failure);

// Every value of the chosen run kept; no correlations known.
[[nodiscard]] bool parse_stats_file(const std::string& path, std::size_t keep_run,
                                    sample_table& table, parse_failure& failure);
[[nodiscard]] bool parse_stats_text(const std::string& text, std::size_t keep_run,
                                    sample_table& table, parse_failure& failure);

}  // namespace kestrune::summary
