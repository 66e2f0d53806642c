// The numbers of the lesson page, computed once from the runs of a file: for every statistic of
// every run its row of the terminal table, the same figures after the first samples, its
// histogram on the page's scales with the counts after the first samples, the exact density,
// and every sample's 95 % interval; for several runs, each statistic's sd against n.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "summary/histogram.h"
#include "summary/run_series.h"
#include "summary/sample_table.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

// One statistic on one scale: r's own (or a mean's, an sd's), or Fisher's z of a correlation.
struct lesson_scale {
    histogram bins;                                 // of every sample, as the terminal bins them
    std::vector<std::vector<std::size_t>> counts;   // counts[c][b]: of the first checkpoints[c]
    std::vector<std::size_t> outside;               // z scale: of those, the r of -1 or 1
    std::vector<std::pair<double, double>> curve;   // the exact density on this scale
    std::vector<std::pair<double, double>> normal;  // z: N(atanh rho, 1/(n - 3)), as the terminal's
    // Every sample's value and the ends of its 95 % interval on this scale; NaN where there
    // is none (no rule, or an r of -1 or 1 on the z scale).
    std::vector<double> value;
    std::vector<double> low;
    std::vector<double> high;
};

struct lesson_statistic {
    statistic_summary summary;               // over every sample: the row of the terminal table
    std::vector<statistic_summary> running;  // the same over the first checkpoints[c] samples
    bool has_fit = false;                    // the Kolmogorov-Smirnov line under the histogram
    fit_test fit;
    const char* interval = nullptr;    // "t", "chi-square" or "Fisher-z"; null without a rule
    std::string covers;                // '1' for each sample whose interval holds the population
    std::vector<std::size_t> covered;  // of the first checkpoints[c] samples' intervals
    lesson_scale own;
    bool has_z = false;  // a correlation: its z scale too
    lesson_scale z;
};

struct lesson_run {
    std::size_t run = 0;  // 1-based, in the file
    run_info info;
    std::string heading;  // the first lines of the terminal table: file, run, samples
    std::vector<std::size_t> checkpoints;  // 1, 2, ..., 9, 10, 20, ..., 90, 100, 200, ..., all
    std::vector<lesson_statistic> statistics;
};

// One statistic over the runs: its rows as the side-by-side table has them, and the exact sd
// of the statistic against n through them (empty when the runs do not share one law).
struct lesson_series {
    run_series rows;
    std::vector<std::size_t> run_index;  // of each row among the lesson's runs
    std::vector<std::pair<double, double>> curve;
};

struct lesson {
    std::string file;
    std::vector<lesson_run> runs;
    std::vector<lesson_series> series;  // for two runs or more, by statistic name
    std::string first_statistic;        // shown first: --stat's, or the first correlation
    bool fisher_z = false;              // z shown first
};

// The samples after which the page shows its figures: 1 to 9, then every ten up to 90, and so
// on by decades, and the last.
std::vector<std::size_t> lesson_checkpoints(std::size_t samples);

// The page's numbers for one run of `table` (every value kept), `correlations` in its pair
// order or empty.
lesson_run make_lesson_run(const std::string& file, const sample_table& table, std::size_t run,
                           const std::vector<double>& correlations);

// The statistics' series over the runs of `page`, when it has two or more.
void add_lesson_series(lesson& page);

}  // namespace kestrune::summary
