// kestrune-summary --html: the lesson page of the chosen runs of a file, read run by run and
// written whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "summary/run_series.h"
#include "summary/stats_parse.h"

namespace kestrune::summary {

struct lesson_request {
    std::string file;                  // the input as the user named it, for the page's headings
    std::string output;                // the page's path, or "-" for the standard output
    std::vector<std::size_t> runs;     // 1-based, in the order given; 0 for the file's last run
    std::vector<double> correlations;  // in pair order, for each run with as many pairs
    std::string stat;                  // the statistic shown first, as --stat names it
    bool fisher_z = false;             // correlations shown first on z = atanh(r)
};

enum class lesson_outcome { written, bad_data, bad_usage };

// Reads the chosen runs of `source` (whose runs a first reading found: `runs`), computes the
// page and writes it. bad_data with `failure` (a line of the file) or `error` (the output) set;
// bad_usage with `error` set when --stat names no statistic of the first run.
lesson_outcome write_lesson_page(const run_source& source, const std::vector<run_info>& runs,
                                 const lesson_request& request, parse_failure& failure,
                                 std::string& error);

}  // namespace kestrune::summary
