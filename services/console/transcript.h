// The transcript of a redirected output: the plain text of what the screen shows, kept by the
// line in its own buffer and written out at each line end, before each read and at the end.
#pragma once

#include <string_view>

namespace kestrune {

// From now on the transcript is kept (start_console, when the output is not a terminal). Before
// it, as in unit tests of the screen model, transcript_write does nothing.
void start_transcript();

// Text for the transcript; a failed write is recorded (standard_output_lost) and the run goes on.
void transcript_write(std::string_view chars);

// Writes out what is kept. Async-signal-safe: only write.
void flush_transcript();

}  // namespace kestrune
