// One statistic over several runs of a file: a row per run with the figures of its summary, for
// the lesson of how a sampling distribution narrows as n grows; or the samples of runs of equal
// variables and cases pooled into one table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "summary/sample_table.h"
#include "summary/stats_parse.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

struct series_row {
    std::size_t run = 0;  // 1-based, in the file
    run_info info;
    statistic_summary statistic;  // its exact law without the tables: its mean and sd alone
};

struct run_series {
    std::string name;  // of the statistic
    std::vector<series_row> rows;
};

// The file's text once for every run: a regular file is read again for each, anything else
// (the standard input, a pipe) is read into memory once.
struct run_source {
    std::string path;
    bool in_memory = false;
    std::string text;
};
[[nodiscard]] bool open_run_source(const std::string& path, run_source& source,
                                   parse_failure& failure);
// The run and the values kept as `request` asks (its CSV output aside, which is not written).
[[nodiscard]] bool parse_run(const run_source& source, const parse_request& request,
                             sample_table& table, parse_failure& failure);

// The named statistic (one name, as --stat takes it; empty: the first run's first correlation,
// or mean1) in each of `runs`. The correlations hold for every run with as many pairs; a run with
// another number of variables has them unknown. False with `error` when a run lacks the statistic.
[[nodiscard]] bool collect_run_series(const run_source& source,
                                      const std::vector<std::size_t>& runs, const std::string& stat,
                                      const std::vector<double>& correlations, run_series& series,
                                      parse_failure& failure, std::string& error);

// The samples of `runs` as one run, when they all have the same variables and cases; the run
// information is the first run's with the samples of all, the moments and coverage those of
// all, the values kept as `request` (its run and CSV output aside) asks. False with `error`
// otherwise.
[[nodiscard]] bool pool_runs(const run_source& source, const std::vector<std::size_t>& runs,
                             sample_table& pooled, parse_failure& failure, std::string& error,
                             const parse_request& request = {});

}  // namespace kestrune::summary
