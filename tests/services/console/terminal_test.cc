// The console probe in a real terminal (the tmux pane of the end-to-end tests): what it draws, and
// that the terminal settings are as before after a normal end, a termination signal, a crash signal
// and a stop-and-continue cycle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing {
namespace {

// Gives each test its own directory and pane. Without tmux, SetUp skips the test and pane_ stays
// empty, so the helpers that use it rely on SetUp having finished.
class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
        pane_.emplace(dir_);
    }

    std::string capture(bool attributes = false) { return pane_->capture(attributes); }
    std::string pane_flag(const std::string& name) { return pane_->pane_flag(name); }
    std::string file(const std::string& name) { return pane_->file(name); }
    // The -g form of stty prints the settings as one line, so two states can be compared as
    // strings.
    std::string tty_settings() { return run_command("stty -g -F " + pane_->tty()); }

    // Starts the probe in the pane and waits until it waits for its key.
    pid_t start_probe() {
        const pid_t pid = pane_->start(std::string(CONSOLE_PROBE) + " wait");
        // ASSERT needs a void function, so a failed start is still returned. A caller has to check
        // the pid before kill, which takes zero or a negative number as a group of processes.
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(wait_until([&] { return contains(capture(), "waiting"); }));
        return pid;
    }
    void expect_terminal_restored() {
        // The run ends at its own pace, so the comparison waits until the file has content.
        ASSERT_TRUE(wait_until([&] { return !file("after").empty(); }));
        EXPECT_EQ(file("before"), file("after"));
        EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
        EXPECT_EQ(pane_flag("wrap_flag"), "1\n");
    }

    // Declared before pane_ and therefore destroyed after it, so the directory outlives the pane
    // that was given it.
    temporary_directory dir_;
    std::optional<terminal_pane> pane_;
};

TEST_F(TerminalTest, DrawsTheScreenAndHandsTheTerminalBack) {
    start_probe();
    const std::vector<std::string> shown = lines_of(capture());
    ASSERT_GE(shown.size(), 10u);
    // The 59 blanks put the text at column 60; its own trailing blank is missing from the capture.
    EXPECT_EQ(shown[0], std::string(59, ' ') + " *** Please wait ***");
    EXPECT_EQ(shown[2], "colours:###############");
    // The arrow is byte 0x1b drawn as a glyph, which leaves "[31m" as plain text instead of a
    // colour change.
    EXPECT_EQ(shown[3], "glyphs:☺♥░█⌂←[31m•♪◙|");
    EXPECT_EQ(shown[9], "waiting");
    EXPECT_EQ(pane_flag("cursor_flag"), "0\n");  // hidden outside an entry
    EXPECT_EQ(pane_flag("wrap_flag"), "0\n");
    const std::string styled = capture(true);
    EXPECT_NE(styled.find("\x1b[5m\x1b[97m *** Please wait ***"), std::string::npos) << styled;
    EXPECT_NE(styled.find("colours:\x1b[34m#\x1b[32m#\x1b[36m#\x1b[31m#"), std::string::npos);

    pane_->keys("q");
    expect_terminal_restored();
    EXPECT_EQ(file("status"), "0\n");
    // The prompt comes right below the last text, which stays on the screen above it.
    std::vector<std::string> after;
    EXPECT_TRUE(wait_until([&] {
        after = lines_of(capture());
        return after.size() >= 12 && after[11].substr(0, 1) == "$";
    })) << capture();
    ASSERT_GE(after.size(), 12u);
    // 113 is the character code of the q sent above.
    EXPECT_EQ(after[10], "key 113");
    EXPECT_EQ(after[0], shown[0]);
}

TEST_F(TerminalTest, SignalsEndTheRunByThatSignalWithTheTerminalRestored) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        const pid_t pid = start_probe();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, signal_number), 0);
        expect_terminal_restored();
        // A shell reports a run ended by a signal as 128 plus its number, so SIGTERM, 15, gives
        // 143.
        EXPECT_EQ(file("status"), std::to_string(128 + signal_number) + "\n");
        // The old "waiting" stays on the screen after a run; without the clear, the next
        // start_probe could find it before the new probe is ready.
        pane_->type("clear");
    }
}

TEST_F(TerminalTest, StopGivesTheTerminalBackAndContinueRedraws) {
    const pid_t pid = start_probe();
    ASSERT_GT(pid, 0);
    const std::string before_settings = file("before");
    const std::string raw_settings = tty_settings();
    // If the two were equal, the later comparisons could not tell a restored terminal from an
    // untouched one.
    EXPECT_NE(raw_settings, before_settings);

    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    auto stopped = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        // The state is the third field, and T means stopped. Splitting at blanks relies on a
        // process name without blanks.
        stat >> pid_field >> name >> state;
        return state == "T";
    };
    ASSERT_TRUE(wait_until(stopped));
    EXPECT_TRUE(wait_until([&] { return tty_settings() == before_settings; }));
    EXPECT_EQ(pane_flag("cursor_flag"), "1\n");

    // Something else writes over the screen while the run is stopped.
    const int tty = ::open(pane_->tty().c_str(), O_WRONLY | O_NOCTTY);
    // O_NOCTTY keeps the pane from becoming the controlling terminal of the test process.
    ASSERT_GE(tty, 0);
    const char scribble[] = "\x1b[2J\x1b[Hscribbled over";
    EXPECT_EQ(::write(tty, scribble, sizeof(scribble) - 1),
              static_cast<ssize_t>(sizeof(scribble) - 1));
    ::close(tty);

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // The cells under the scribble have not changed in the probe's screen, so a redraw of
    // differences alone would leave it visible; the whole screen has to be sent.
    EXPECT_TRUE(wait_until([&] {
        const std::string shown = capture();
        return shown.find("waiting") != std::string::npos &&
               shown.find("scribbled") == std::string::npos;
    })) << capture();
    EXPECT_EQ(tty_settings(), raw_settings);
    EXPECT_NE(capture().find("*** Please wait ***"), std::string::npos);

    pane_->keys("q");
    expect_terminal_restored();
    EXPECT_EQ(file("status"), "0\n");
}

}  // namespace
}  // namespace kestrune::testing
