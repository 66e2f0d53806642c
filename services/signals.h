// The signals that end the run: recorded by their handlers and acted on at a safe point, the one
// wait for "this descriptor or a signal", the writes that such a signal cuts short, and the end
// of the process by the recorded signal.
#pragma once

#include <cstddef>

namespace kestrune {

// Once, before anything can be torn: the wake-up pipe, and a recording handler for every signal
// whose default action ends the process without a fault (SIGTERM, SIGHUP, SIGQUIT, SIGINT,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals and the others of their kind). A signal that
// whoever started the process ignores stays ignored. SIGPIPE and SIGXFSZ are ignored, so that a
// closed pipe and a file size limit become error returns.
void start_signals();

// Whether the run takes the signal, sent by another process, as a request to end: every signal
// of start_signals and, sent by a process, SIGSYS and SIGTRAP (the console's). What a companion
// that makes the run in a child passes on to it.
bool is_ending_signal(int signal_number);

// Records the signal that ends the run and wakes the wait: for the handlers that decide for
// themselves whether a signal is a request to end. Async-signal-safe.
void record_ending_signal(int signal_number);

// Wakes the wait without recording an end (a resize, a continue). Async-signal-safe.
void wake_signal_wait();

// The recorded signal that ends the run, 0 while there is none.
int pending_signal();
[[nodiscard]] bool termination_pending();

// The monotonic clock in milliseconds, which the waits that spend a budget of time read.
// Async-signal-safe.
long long now_ms();

enum class wait_outcome {
    ready,      // the descriptor has one of the events (or a hang-up or an error)
    timed_out,  // the timeout passed first
    woken,      // a handler woke the wait, or a signal broke it
    failed,     // the wait itself failed
};

// Waits until `fd` has one of the poll events, timeout_ms passes (-1: no timeout) or a signal
// handler wakes the wait. A negative fd waits only for the signals. Async-signal-safe.
wait_outcome wait_for_descriptor(int fd, short events, int timeout_ms);

// Waits until `fd` takes more output, watching the ending signals too: false when one has been
// recorded, and the run should end at once rather than wait for a reader that may never come.
// Async-signal-safe.
[[nodiscard]] bool wait_for_output_room(int fd);

// Writes every byte, waiting for room when the output has none; an ending signal ends the wait
// (the run is ending), a closed pipe or a lost terminal ends it quietly, since the run goes on
// without its output, but is recorded. Returns the count written. Async-signal-safe.
std::size_t write_all(int fd, const char* bytes, std::size_t length);

// Writes every byte to an output that always has room for it (a regular file, /dev/null), with
// no wait before the write; a failed write is recorded as by write_all. Async-signal-safe.
void write_all_unwaited(int fd, const char* bytes, std::size_t length);

// Whether the standard output refused some of the text written to it (a closed pipe, a full
// disk): the exit status then says that the transcript, or the error report, did not arrive.
[[nodiscard]] bool standard_output_lost();

// The exit status of an end that is not by a signal: 0, or 1 when the standard output lost text.
int exit_status();

// The handler of a signal, installed with the sigaction flags; the signal mask is left empty.
void install_signal_handler(int signal_number, void (*handler)(int), int flags);

// Whether whoever started the process left the signal ignored.
[[nodiscard]] bool ignored_at_start(int signal_number);

// The signal's own default action, taken now (stop, or end): the handler is reset, the signal
// unblocked (it is blocked while its own handler runs) and raised. Async-signal-safe.
void take_default_action(int signal_number);

// Ends the process by the signal, as its default action would; by status 128 plus the signal
// number where that action does not end the process.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace kestrune
