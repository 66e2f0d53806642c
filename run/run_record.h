// The JSON record of a run: how its data were made (version, options, start time, seed, matrix,
// counts), what the check said, what happened, and how many lines it appended to the two files.
#pragma once

#include <string>

#include "run/run_check.h"
#include "run/run_execute.h"
#include "run/run_request.h"

namespace kestrune::run {

// The record of a run that has ended (outcome), or of one about to start (no outcome): that one
// says "running", with no samples and no lines yet, so that a run that is killed still tells how
// its data were made.
std::string render_record(const run_request& request, const check_report& check,
                          const run_outcome* outcome);

// The record of --record written whole: before the first sample the one that says "running"
// (but to a device or a FIFO, which take the last record only), at the end the one of the
// outcome. False with the reason when it cannot be written.
[[nodiscard]] bool write_running_record(const run_request& request, const check_report& check,
                                        std::string& error);
[[nodiscard]] bool write_record(const run_request& request, const check_report& check,
                                const run_outcome& outcome, std::string& error);

}  // namespace kestrune::run
