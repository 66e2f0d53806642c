// The transcript of a redirected output: the plain text of what the screen shows, kept by the
// line in its own buffer and written out at each line end, before each read and at the end.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace kestrune {

// From now on the transcript is kept (start_console, when the output is not a terminal). Before
// it, as in unit tests of the screen model, transcript_write does nothing.
void start_transcript();

// Text for the transcript; a failed write is recorded (standard_output_lost) and the run goes on.
void transcript_write(std::string_view chars);

// Writes out what is kept. Async-signal-safe: only write.
void flush_transcript();

// Writes every byte, waiting for room (poll) when the output has none; a termination signal
// ends the wait (the run is ending), a closed pipe or a lost terminal ends it quietly, since the
// run goes on without its output, but is recorded. Async-signal-safe.
void write_all(int fd, const char* bytes, std::size_t length);

// The termination signals as the console records them: the pipe that their handlers write a
// byte to and the flag they set. Set by start_console; until then no wait watches for a signal.
void watch_termination_signals(int signal_pipe, const volatile sig_atomic_t* pending_signal);

// Whether a termination signal has been recorded: the run ends at the next safe point.
bool termination_pending();

// Waits until `fd` takes more output (poll), watching the termination signals too: false when
// one has been recorded, and the run should end at once rather than wait for a reader that may
// never come. Async-signal-safe.
bool wait_for_output_room(int fd);

// Whether the standard output refused some of the text written to it (a closed pipe, a full
// disk): the exit status then says that the transcript, or the error report, did not arrive.
bool standard_output_lost();

}  // namespace kestrune
