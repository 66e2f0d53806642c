// The sample table of one whole run as the summary reads it from a file, for the tests of the
// summary: the run's count, variables and cases, every sample found; each test fills the columns.
#pragma once

#include <cstddef>
#include <string>

#include "summary/sample_table.h"

namespace kestrune::summary {

inline sample_table table_of_one_run(int variables, double cases, std::size_t samples) {
    sample_table t;
    run_info run;
    run.first_line = 1;
    run.sample_count_text = std::to_string(samples);
    run.sample_count = static_cast<double>(samples);
    run.variable_count = variables;
    run.case_count = cases;
    run.samples_found = samples;
    run.complete = true;
    t.runs = {run};
    return t;
}
}  // namespace kestrune::summary
