// The child run of the companions: how it ended (at its end, by an error stop with the stop's
// number, by a signal, by another status), what it wrote and what it left in the shared page.
#include "companion/child_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "services/console/transcript.h"
#include "services/errors.h"

namespace kestrune::companion {
namespace {

enum class child_does { finish, stop_with_overflow, stop_on_disk_full, end_by_signal, exit_3 };

struct end_row {
    child_does does;
    child_end end;
    int error;
    int signal_number;
    const char* transcript;  // a part of what the child wrote
};

// The child writes a greeting and its page, then ends as the row says; a stop's report goes
// through the transcript, as in a run with a redirected output.
child_run run_child(child_does does) {
    child_run child;
    if (start_child(child, 64)) {
        release_signals(child);
        start_transcript();
        std::strcpy(static_cast<char*>(child.page), "from the child");
        if (::write(STDOUT_FILENO, "hello", 5) != 5) ::_exit(9);
        switch (does) {
            case child_does::finish:
                ::_exit(0);
            case child_does::stop_with_overflow:
                stop_with_error(error_overflow);
            case child_does::stop_on_disk_full:
                stop_with_error(error_disk_full);
            case child_does::end_by_signal:
                ::signal(SIGUSR2, SIG_DFL);
                ::raise(SIGUSR2);
                ::_exit(9);
            case child_does::exit_3:
                ::_exit(3);
        }
    }
    release_signals(child);
    wait_for_child(child);
    return child;
}

TEST(ChildRunTest, TellsHowTheChildEndedAndTheNumberOfItsStop) {
    const end_row rows[] = {
        {child_does::finish, child_end::finished, 0, 0, "hello"},
        {child_does::stop_with_overflow, child_end::stopped, error_overflow, 0,
         "hello\r\nOverflow in module KESTRUNE at address "},
        {child_does::stop_on_disk_full, child_end::stopped, error_disk_full, 0, "Disk full in "},
        {child_does::end_by_signal, child_end::signalled, 0, SIGUSR2, "hello"},
        {child_does::exit_3, child_end::failed, 0, 0, "hello"},
    };
    for (const end_row& row : rows) {
        child_run child = run_child(row.does);
        SCOPED_TRACE(child.transcript);
        EXPECT_EQ(child.end, row.end);
        EXPECT_EQ(child.error, row.error);
        EXPECT_EQ(child.signal_number, row.signal_number);
        EXPECT_NE(child.transcript.find(row.transcript), std::string::npos);
        EXPECT_STREQ(static_cast<const char*>(child.page), "from the child");
        EXPECT_EQ(child.pid, -1);
        if (row.end == child_end::failed) {
            EXPECT_EQ(child.failure, "the child process ended with status 3");
        }
        release_page(child);
        EXPECT_EQ(child.page, nullptr);
    }
}

// The child reads nothing of the parent's input, and its output reaches the parent in pieces
// as it writes them, before it ends.
TEST(ChildRunTest, ChildOutputComesWhileItRunsAndItsInputIsEmpty) {
    child_run child;
    if (start_child(child, 8)) {
        release_signals(child);
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (::write(STDOUT_FILENO, got == 0 ? "empty" : "input", 5) != 5) ::_exit(9);
        // Waits until the parent has read the first piece.
        while (static_cast<volatile char*>(child.page)[0] == 0)
            ::usleep(1000);
        ::_exit(0);
    }
    release_signals(child);
    while (child.transcript.size() < 5 && read_child_output(child, 10000)) {
    }
    EXPECT_EQ(child.transcript, "empty");
    static_cast<volatile char*>(child.page)[0] = 1;
    wait_for_child(child);
    EXPECT_EQ(child.end, child_end::finished);
    release_page(child);
}

}  // namespace
}  // namespace kestrune::companion
