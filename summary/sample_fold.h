// The one pass over the samples of a run: every sample's statistics added to their moments and
// to the counts of intervals that hold the population values, and kept only where asked.
#pragma once

#include <cstddef>
#include <vector>

#include "summary/sample_table.h"
#include "summary/summary_compute.h"

namespace kestrune::summary {

struct sample_fold {
    bool ruled_for_run = false;  // the rules are for variable_count and case_count
    int variable_count = 0;
    double case_count = 0;
    std::vector<char> ruled;           // whether statistic k has an interval rule
    std::vector<interval_rule> rules;  // its rule, for the run's n and population value
    std::vector<char> kept;            // whether the values of statistic k are kept
};

// Starts the table's statistics afresh for `run`, whose values are kept where `kept` says. The
// rules of the previous run are kept when this one has the same variables and cases (a file
// of many short runs would otherwise spend its time on quantiles).
void begin_fold(sample_fold& fold, sample_table& table, const run_info& run,
                const std::vector<double>& correlations, const std::vector<char>& kept);
// Adds one sample: its statistics in the order of sample_table.h.
void fold_sample(const sample_fold& fold, sample_table& table, const float* values);

// The interval rules of `run`'s statistics, made afresh unless the fold has them for its
// variables and cases; then moments for them, empty, each with its coverage as ruled.
void rule_fold(sample_fold& fold, const run_info& run, const std::vector<double>& correlations);
std::vector<statistic_moments> empty_moments(const sample_fold& fold);
// Adds one sample to the moments of its statistics, none of its values kept.
void fold_moments(const sample_fold& fold, std::vector<statistic_moments>& moments,
                  const float* values);

// Adds the samples that `part` sums up to those of `whole` (the same statistic of two runs with
// the same rules, pooled): the sums are carried over to the shift of `whole`.
void add_moments(statistic_moments& whole, const statistic_moments& part);

// The moments and coverage of a table whose kept run has every column filled (a table made in
// memory), from its columns.
void fold_columns(sample_table& table, const std::vector<double>& correlations);

}  // namespace kestrune::summary
