// This run's cases as CSV, run,sample,case,x1,...,xP, one row per case from the scores in the
// working storage, each score as the single it is.
#pragma once

#include <string>

namespace kestrune::run {

std::string cases_csv_header(int variables);

// The rows of the sample in the working storage, written to fd; false when it refused them.
bool write_sample_rows(int fd, int run_number, int sample, int variables, int cases);

}  // namespace kestrune::run
