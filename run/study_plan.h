// A study from a table of its conditions: a CSV file whose header names options of
// kestrune-run without their dashes (samples, variables, cases, corr, structure, ...) and the
// column replications. Every run gets a seed whose draws overlap no other run's: the runs are
// packed on the generator's cycle in the table's order, so that a run's seed depends only on
// its own row and the rows before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_request.h"

namespace kestrune::run {

struct planned_run {
    int condition = 0;    // the table's row, from 1
    int replication = 0;  // from 1
    int number = 0;       // the run's number in the study, from 1
    std::uint16_t seed = 0;
    std::uint64_t stream = 0;  // with Philox
    long long uniforms = 0;
    std::vector<std::string> arguments;  // the run's options, its outputs and labels
};

struct study {
    std::vector<planned_run> runs;
    long long uniforms = 0;  // all runs' draws
    long long slots = 0;     // the cycle's 256-draw slots they take
};

// The generator of the study's runs: the program's, or Philox under one key for all.
struct study_generator {
    bool philox = false;
    std::uint64_t key = 0;
};

// Reads and packs the table; false with FILE:LINE: what is wrong, or the figures of a study
// larger than the cycle. With Philox nothing is packed: replication r of row c takes the
// stream c x 2^32 + r under the study's key.
[[nodiscard]] bool plan_study(const std::string& path, study& planned, std::string& message,
                              const study_generator& generator = {});

// One command line: kestrune-run and the run's arguments, each a shell word.
std::string command_line(const planned_run& run);

// --plan FILE [--generator philox [--seed KEY]]: the command lines on the standard output; the
// exit status.
int print_study_plan(const run_request& request);

}  // namespace kestrune::run
