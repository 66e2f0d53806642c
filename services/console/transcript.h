// The transcript of a redirected output: the plain text of what the screen shows, kept by the
// line in its own buffer and written out at each line end, before each read and at the end.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune {

// From now on the transcript is kept (start_console, when the output is not a terminal). Before
// it, as in unit tests of the screen model, transcript_write does nothing.
void start_transcript();

// Text for the transcript; a failed write is ignored.
void transcript_write(std::string_view chars);

// Writes out what is kept. Async-signal-safe: only write.
void flush_transcript();

// Writes every byte, going on after an interruption; a closed pipe or a lost terminal ends it
// quietly, since the run goes on without its output. Async-signal-safe.
void write_all(int fd, const char* bytes, std::size_t length);

}  // namespace kestrune
