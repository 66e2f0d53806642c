// The plain table that the parser fills from a stats.out: every run found in the file and, for
// one of them, the moments of every statistic over its samples and the values of those that
// are drawn or tested, one column per statistic.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "summary/statistic_kind.h"

namespace kestrune::summary {

// One run: the blocks from a "Sample 1 of S" block up to the next one or the end of the file.
struct run_info {
    std::size_t first_line = 0;     // line of the run's "Sample 1 of S" line
    std::string sample_count_text;  // S as the file writes it, without the blanks around it
    double sample_count = 0;        // S, as entered by the user (it may be fractional)
    int variable_count = 0;         // number of "Mean X" lines of a block
    double case_count = 0;          // the sample size n of every block
    std::size_t samples_found = 0;  // blocks of this run in the file
    bool complete = false;          // samples_found reaches the whole part of S
    bool interleaved = false;       // written at the same time as another run: blocks between
    std::size_t first_block = 0;    // the serial number in the file of its first block
    std::size_t last_block = 0;     // and of its latest one
    // Runs of one count, variables and cases written at the same time whose blocks cannot be
    // told apart: one run here, its samples those of all of them.
    std::size_t pooled_runs = 1;
};

struct statistic_id {
    statistic_kind kind;
    int first;   // the variable (1-based); the smaller one of a pair
    int second;  // the larger variable of a pair, 0 otherwise
};

// One statistic over the samples, in one pass: sums of the powers of the values less the first
// one (which keeps the sums from cancelling), and how many samples' intervals hold the
// population value.
struct statistic_moments {
    std::size_t count = 0;
    double shift = 0;
    double sum = 0;
    double squares = 0;
    double cubes = 0;    // for the fourth central moment, which the sd's Monte Carlo error takes
    double fourths = 0;  // where the exact law is not known
    bool has_coverage = false;
    std::size_t covered = 0;
};

struct sample_table {
    std::vector<run_info> runs;  // every run of the file, in the order of their first blocks
    std::size_t kept_run = 0;    // index into runs of the run whose statistics follow
    std::vector<statistic_moments> moments;   // moments[k]: statistic k of the kept run
    std::vector<std::vector<float>> columns;  // columns[k][s]: statistic k of sample s + 1, or
                                              // empty when its values are not kept
    std::size_t unfinished_line = 0;  // first line of an unfinished last block left out, or 0
    // run_moments[r]: every statistic of run r + 1 on its own, for the runs that the reader was
    // asked to fold each by itself (parse_request::each_run); empty for the others.
    std::vector<std::vector<statistic_moments>> run_moments;
};

// The statistics of a block of p variables, in the block's order: the p means, the p standard
// deviations, then the correlations pair by pair, (1,2), (1,3), ..., (p-1,p). The index is
// also that of sample_table::columns.
std::size_t statistic_count(int variable_count);
std::size_t pair_count(int variable_count);
statistic_id statistic_at(int variable_count, std::size_t index);
// The place of a pair among the correlations (0 for (1,2)): the index into a list of them.
std::size_t pair_of(int variable_count, const statistic_id& id);
// The population value of statistic k: 0 for a mean, 1 for a standard deviation, the pair's
// correlation when `correlations` (in pair order) has it; false when it is not known.
[[nodiscard]] bool population_value(int variable_count, std::size_t k,
                                    const std::vector<double>& correlations, double& value);
// "mean1", "sd3", "r1_2": the column names of the CSV and the names --stat takes.
std::string statistic_name(const statistic_id& id);
// The index of the named statistic, or statistic_count() when the name is not one of them;
// "r12" is taken for "r1_2" when both indices are single digits.
std::size_t find_statistic(int variable_count, const std::string& name);

}  // namespace kestrune::summary
