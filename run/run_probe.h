// What the program's own steps do with a request, found by running them in a child process: the
// Cholesky factor row by row and the first sample's cases and statistics, without any file. The
// program's error stop ends that child with its error number, which the parent reads.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_request.h"

namespace kestrune::run {

enum class probe_step { none, factor, first_sample_cases, first_sample_statistics };

struct probe_result {
    bool completed = false;  // every step ran to its end
    probe_step stopped_in = probe_step::none;
    int row = 0;                     // factor: the row whose step stopped
    int case_number = 0;             // first sample: the case whose deviates stopped
    std::string message;             // the error stop's message ("Illegal function call", ...)
    std::string report;              // the whole report line of the stop
    float chol[11][11] = {};         // the factor (row, column from 1): its rows before a stop
    std::uint32_t seeded_state = 0;  // the generator state after the one seeding
};

// The working storage as the dialogue leaves it for the request: the three counts and corr.
void load_working_storage(const run_request& request);

// The factor alone, or the factor and then the first sample (when the run makes one).
probe_result probe_factor(const run_request& request);
probe_result probe_first_sample(const run_request& request);

}  // namespace kestrune::run
