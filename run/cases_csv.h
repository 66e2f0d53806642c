// This run's cases as CSV, run,sample,case,x1,...,xP, one row per case from the scores in the
// working storage, each score as the single it is.
#pragma once

#include <string>

#include "companion/output_file.h"
#include "run/run_request.h"

namespace kestrune::run {

std::string cases_csv_header(int variables);

// The output of --cases-csv begun with its header: fd is where the rows go (the standard output
// for "-"). False with the reason when it cannot be.
[[nodiscard]] bool begin_cases_csv(const run_request& request, companion::output_file& out, int& fd,
                                   std::string& error);

// The output of --cases-csv finished once the run has ended: renamed into place, or, when the
// run could not write all its rows (errno in csv_error), dropped. False with the reason then.
[[nodiscard]] bool finish_cases_csv(const run_request& request, int csv_error,
                                    companion::output_file& out, std::string& error);

// The rows of the sample in the working storage, written to fd; false when it refused them.
[[nodiscard]] bool write_sample_rows(int fd, int run_number, int sample, int variables, int cases);

}  // namespace kestrune::run
