// The recorded ending signals and the one wait: what ends a wait, and how the writes behave
// once the run is ending. Each case that records a signal runs in a process of its own (a death
// test), since a recorded signal stays recorded.
#include "services/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrune {
namespace {

struct pipe_ends {
    int read_end;
    int write_end;
};

pipe_ends make_pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {ends[0], ends[1]};
}

// Fills the pipe to the last byte, and leaves its write end blocking.
void fill(const pipe_ends& ends) {
    ::fcntl(ends.write_end, F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(ends.write_end, page.data(), page.size()) > 0) {
    }
    while (::write(ends.write_end, page.data(), 1) > 0) {
    }
    ::fcntl(ends.write_end, F_SETFL, 0);
}

TEST(SignalsTest, WaitTellsWhetherTheDescriptorTheTimeoutOrAHandlerEndedIt) {
    start_signals();
    const pipe_ends ends = make_pipe();
    EXPECT_EQ(wait_for_descriptor(ends.read_end, POLLIN, 0), wait_outcome::timed_out);
    EXPECT_EQ(wait_for_descriptor(ends.write_end, POLLOUT, -1), wait_outcome::ready);
    // A wake without a recorded signal (a resize, a continue) is not an end.
    wake_signal_wait();
    EXPECT_EQ(wait_for_descriptor(ends.read_end, POLLIN, -1), wait_outcome::woken);
    EXPECT_FALSE(termination_pending());
    ASSERT_EQ(::write(ends.write_end, "k", 1), 1);
    EXPECT_EQ(wait_for_descriptor(ends.read_end, POLLIN, -1), wait_outcome::ready);
    // Without a descriptor only the handlers end the wait.
    EXPECT_EQ(wait_for_descriptor(-1, POLLIN, 0), wait_outcome::timed_out);
    ::close(ends.read_end);
    ::close(ends.write_end);
}

// A signal that ends the run is recorded, not taken: the process goes on to its safe point.
// From then on a full output is given up (write_all returns what it wrote), and an output
// with room still takes its text, however long the full one was waited for.
TEST(SignalsTest, OnceARecordedSignalEndsTheRunAFullOutputIsGivenUpAndOneWithRoomIsWritten) {
    EXPECT_EXIT(
        {
            start_signals();
            ::raise(SIGTERM);
            const pipe_ends full = make_pipe();
            fill(full);
            const pipe_ends open = make_pipe();
            const bool given_up = write_all(full.write_end, "line\r\n", 6) == 0 &&
                                  write_all(full.write_end, "line\r\n", 6) == 0;
            const bool written = write_all(open.write_end, "line\r\n", 6) == 6;
            const bool recorded = termination_pending() && pending_signal() == SIGTERM;
            std::_Exit(given_up && written && recorded && !standard_output_lost() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalsTest, EndByTheSignalEndsAsThatSignal) {
    EXPECT_EXIT(
        {
            start_signals();
            end_by_signal(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace kestrune
