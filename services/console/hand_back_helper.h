// The hand-back of a terminal whose output is stopped when the run ends by a signal: a helper
// process keeps the bytes and writes them once the terminal takes output again.
#pragma once

#include <cstddef>

namespace kestrune {

// Starts the helper, which writes the bytes to the standard output, waiting as long as the
// terminal takes nothing, and then ends. Returns once the helper waits in that write, so that
// its bytes come before anything written after the run (a terminal takes one write at a time,
// in turn); nothing is done when no process can be started.
void write_when_output_resumes(const char* bytes, std::size_t length);

}  // namespace kestrune
