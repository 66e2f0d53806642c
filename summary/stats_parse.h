// Reads a stats.out into a sample_table: the list of its runs and the statistics of the samples
// of one run. The text is read once, in pieces, so that pipes and large files work alike.
#pragma once

#include <cstddef>
#include <string>

#include "summary/sample_table.h"

namespace kestrune::summary {

// What is wrong with the file, and on which line (0 when no line is to blame).
struct parse_failure {
    std::size_t line = 0;
    std::string message;
};

// A path of "-" reads the standard input. Which run's values to keep: its 1-based number in the
// file, or 0 for the last run. A run number beyond the runs of the file keeps no values.
bool parse_stats_file(const std::string& path, std::size_t keep_run, sample_table& table,
                      parse_failure& failure);

// The same over text already in memory (tests, and the byte stream of a file).
bool parse_stats_text(const std::string& text, std::size_t keep_run, sample_table& table,
                      parse_failure& failure);

}  // namespace kestrune::summary
