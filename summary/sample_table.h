// The plain table that the parser fills from a stats.out: every run found in the file, and the
// statistics of every sample of one of them, one column per statistic.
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
};

struct statistic_id {
    statistic_kind kind;
    int first;   // the variable (1-based); the smaller one of a pair
    int second;  // the larger variable of a pair, 0 otherwise
};

struct sample_table {
    std::vector<run_info> runs;               // every run of the file, in file order
    std::size_t kept_run = 0;                 // index into runs of the run whose values follow
    std::vector<std::vector<float>> columns;  // columns[k][s]: statistic k of sample s + 1
};

// The statistics of a block of p variables, in the block's order: the p means, the p standard
// deviations, then the correlations pair by pair, (1,2), (1,3), ..., (p-1,p). The index is
// also that of sample_table::columns.
std::size_t statistic_count(int variable_count);
std::size_t pair_count(int variable_count);
statistic_id statistic_at(int variable_count, std::size_t index);
// The column of a statistic, the inverse of statistic_at.
std::size_t column_of(int variable_count, const statistic_id& id);
// The place of a pair among the correlations (0 for (1,2)): the index into a list of them.
std::size_t pair_of(int variable_count, const statistic_id& id);
// "mean1", "sd3", "r1_2": the column names of the CSV and the names --stat takes.
std::string statistic_name(const statistic_id& id);
// The index of the named statistic, or statistic_count() when the name is not one of them;
// "r12" is taken for "r1_2" when both indices are single digits.
std::size_t find_statistic(int variable_count, const std::string& name);

}  // namespace kestrune::summary
