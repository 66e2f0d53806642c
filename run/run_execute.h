// The run itself, made by the program's own main sequence in a child process: seeded from the
// request's clock value, the factor, the sample loop with its data.out lines and stats.out
// blocks. The parent shows the progress, passes on the signals that end a run, and learns how
// the run ended.
#pragma once

#include <string>

#include "run/run_request.h"

namespace kestrune::run {

enum class run_end { reached_end, stopped, signalled, failed };

struct run_outcome {
    run_end end = run_end::failed;
    std::string report;         // the error stop's report line
    std::string message;        // its message alone
    int error = 0;              // its error number
    int signal_number = 0;      // the signal that ended the run
    int samples_done = 0;       // samples whose stats.out block is written
    long long data_lines = 0;   // the lines that the run appended to data.out
    long long stats_lines = 0;  // and to stats.out
    int csv_error = 0;          // errno of the first write of the cases that failed; 0 if none
};

// csv_fd: where the rows of the cases go, -1 for none. progress: draw a progress line on the
// standard error.
run_outcome execute_run(const run_request& request, int csv_fd, bool progress);

}  // namespace kestrune::run
