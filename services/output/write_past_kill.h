// One write to a regular file that a kill of the run (SIGKILL, the out-of-memory killer) does
// not cut short: a sample's data.out lines land whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kestrune {

// Writes `length` bytes as write does (`appending`: the descriptor appends, and the text lands at
// `at`, the file's size) or else as pwrite does at `at`: returns the count written, or -1 with
// errno set. A text longer than a page is written by a child that shares the run's memory, which
// finishes the write when the run is killed during it; its copy of the descriptor keeps the
// file's locks until then.
ssize_t write_past_kill(int descriptor, const char* bytes, std::size_t length, off_t at,
                        bool appending);

}  // namespace kestrune
