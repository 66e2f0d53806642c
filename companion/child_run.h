// Some of the program's units run in a child process, for a companion: a zeroed page of memory
// that both processes share, the child's standard output through a pipe to the parent, and how
// the child ended, an error stop's error number read from its exit status.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kestrune::companion {

enum class child_end { finished, stopped, signalled, failed };

struct child_run {
    pid_t pid = -1;             // the child, in the parent; -1 while there is none
    int output = -1;            // the parent's end of the child's standard output
    void* page = nullptr;       // shared with the child, zeroed before the fork
    std::size_t page_size = 0;  // bytes of page
    sigset_t mask_before{};     // the signal mask before start_child blocked the ending signals
    std::string transcript;     // what the child wrote to its standard output, as read so far
    child_end end = child_end::failed;
    int error = 0;          // stopped: the error number of the stop
    int signal_number = 0;  // signalled: the signal that ended the child
    std::string failure;    // failed: why, in a few words
};

// Maps the shared page and forks, with every signal that ends a run (services/signals.h)
// blocked across the fork in both processes until release_signals. Returns true in the child,
// whose standard input is then /dev/null, whose standard output is the pipe, whose error stops
// end it with their number, and which the end of the parent ends by SIGTERM; false in the
// parent, where a pid of -1 and the failure say that no child could be made.
bool start_child(child_run& run, std::size_t page_size);

// Sets back the signal mask that start_child found.
void release_signals(const child_run& run);

// From now on every ending signal (services/signals.h) that was not ignored at the start is
// kept, never taken at once: recorded, so that the parent still writes its outputs whole and
// then ends by end_by_signal(received_signal()). A child made afterwards starts with it
// recorded and ends at its first safe point.
void keep_ending_signals();

// Parent, after start_child and before release_signals: from now on the kept signals are also
// passed on to the child while it runs, one that came before at once. The waits and writes of
// services/signals.h see them too: a report to a full output is given up within a moment.
void pass_signals_to_child(const child_run& run);

// The first ending signal that the parent received, 0 while none came.
int received_signal();

// Parent: reads what the child writes to its standard output for at most timeout_ms (-1: until
// it writes); false once the child has closed it.
bool read_child_output(child_run& run, int timeout_ms);

// Parent: reads the rest of the child's output, waits for its end and says how it ended; no
// signal is passed on after that. The page stays readable until release_page.
void wait_for_child(child_run& run);

void release_page(child_run& run);

}  // namespace kestrune::companion
