// The real program in a real terminal (a tmux pane of the test's own server) ended in every way
// it can end: termination, crash and other fatal signals at the title screen, at a prompt and while
// cases are generated, a stop and continue at a prompt, a normal end and an error stop. Each time
// the terminal settings are as before, the cursor is visible, the shell sees the right status and
// the last screen stays above the shell's prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::terminal_signals_test {
namespace {

// Where the run is when the signal comes.
enum class moment { title, prompt, generation };

class TerminalSignalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
        pane_ = std::make_unique<terminal_pane>(dir_);
    }

    // Brings the run to the moment; false when it did not get there.
    bool reach(moment when) {
        terminal_pane& pane = *pane_;
        if (!wait_until([&] { return contains(pane.capture(), "Press any key to continue"); }))
            return false;
        if (when == moment::title) return true;
        pane.keys("x");
        if (when == moment::prompt) {
            return wait_until([&] {
                return contains(pane.capture(), "Enter the number of samples  :  ?") &&
                       pane.pane_flag("cursor_flag") == "1\n";
            });
        }
        // 5000 samples of 1000 cases of 10 variables, every correlation 0: a long run, also at
        // a sample's lines in one append.
        std::string answers = "5 0 0 0 Enter 1 0 Enter 1 0 0 0 Enter";
        for (int pair = 0; pair < 45; ++pair)
            answers += " 0 Enter";
        pane.keys(answers);
        return wait_until([&] { return pane.file("data.out").size() > 4096; });
    }

    // The settings as before, the cursor visible, and the status the shell saw.
    void expect_handed_back(int status) {
        EXPECT_EQ(pane_->wait_for_status(), status) << pane_->capture();
        EXPECT_EQ(pane_->file("before"), pane_->file("after"));
        EXPECT_EQ(pane_->pane_flag("cursor_flag"), "1\n");
    }

    temporary_directory dir_;
    std::unique_ptr<terminal_pane> pane_;
};

// The state letter of /proc/PID/stat: "T" stopped, "Z" ended but not yet waited for, "" gone.
std::string process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, letter;
    stat >> pid_field >> name >> letter;
    return letter;
}

// Every line of data.out complete: ten numbers and a line end.
void expect_whole_lines(const std::string& data) {
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
    std::size_t start = 0;
    int lines = 0;
    while (start < data.size()) {
        const std::size_t end = data.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::istringstream fields(data.substr(start, end - start));
        int count = 0;
        for (double value; fields >> value;)
            ++count;
        EXPECT_TRUE(fields.eof()) << "line " << lines;
        EXPECT_EQ(count, 10) << "line " << lines;
        start = end + 2;
        ++lines;
    }
}

TEST_F(TerminalSignalsTest, SignalsEndTheRunByThatSignalWithTheTerminalHandedBack) {
    struct row {
        moment when;
        const char* where;
    };
    const row moments[] = {
        {moment::title, "title screen"},
        {moment::prompt, "prompt"},
        {moment::generation, "generation"},
    };
    for (const row& at : moments) {
        // The termination signals, a crash, and signals that end a process by default without
        // being meant for it (a CPU time limit, a user's signal, a timer, a power failure).
        for (const int signal_number :
             {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGXCPU, SIGUSR1, SIGALRM, SIGPWR}) {
            SCOPED_TRACE(std::string(at.where) + ", " + ::strsignal(signal_number));
            const pid_t pid = pane_->start_program();
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(reach(at.when)) << pane_->capture();
            ASSERT_EQ(::kill(pid, signal_number), 0);
            expect_handed_back(128 + signal_number);
            if (at.when == moment::generation) expect_whole_lines(pane_->file("data.out"));
        }
    }
}

TEST_F(TerminalSignalsTest, StopAtAPromptGivesTheTerminalBackUntilContinued) {
    terminal_pane& pane = *pane_;
    const pid_t pid = pane.start_program();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reach(moment::prompt)) << pane.capture();
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(wait_until([&] { return process_state(pid) == "T"; }));
    const std::string tty = lines_of(pane.pane_flag("pane_tty")).at(0);
    auto settings = [&] { return run_command("stty -g -F " + tty); };
    EXPECT_TRUE(wait_until([&] { return settings() == pane.file("before"); }));
    EXPECT_EQ(pane.pane_flag("cursor_flag"), "1\n");

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return settings() != pane.file("before"); }));
    // The entry goes on where it was: typed keys are echoed after the prompt.
    pane.keys("2 7");
    EXPECT_TRUE(wait_until([&] {
        return contains(pane.capture(), "Enter the number of samples  :  ? 27");
    })) << pane.capture();
    pane.keys("C-c");
    ASSERT_TRUE(
        wait_until([&] { return contains(pane.capture(), "Hit any key to return to system"); }));
    EXPECT_EQ(pane.end_key_wait(), 0);
    expect_handed_back(0);
}

// A run outside the terminal's foreground process group stops when it would take the terminal,
// as a full-screen program does; a signal that ends it then ends it, with no second stop on
// SIGTTOU on its way out, and the terminal is left as whoever holds it has it. `timeout 3
// kestrune` in a script never returned, and `kestrune &` then `kill %1` left it "Stopped".
TEST_F(TerminalSignalsTest, RunOutsideTheForegroundGroupEndsOnItsSignal) {
    terminal_pane& pane = *pane_;
    {
        SCOPED_TRACE("timeout 3 kestrune in a script");
        // timeout runs the program in a process group of its own, named by timeout's pid.
        const pid_t pid = pane.start(std::string("timeout 3 ") + KESTRUNE_BINARY);
        ASSERT_GT(pid, 0);
        const int status = pane.wait_for_status();
        EXPECT_EQ(status, 124) << pane.capture();
        if (status != 124) {
            ::kill(-pid, SIGKILL);
            pane.wait_for_status();
        }
        EXPECT_EQ(pane.file("before"), pane.file("after"));
    }
    {
        SCOPED_TRACE("kestrune &, then kill %1");
        const std::string settings = run_command("stty -g -F " + pane.tty());
        std::remove(dir_.file("pid").c_str());
        pane.type("clear; cd " + quoted(dir_.path()) +
                  "; ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + KESTRUNE_BINARY +
                  " & echo $! > pid.part && mv pid.part pid");
        pid_t pid = 0;
        ASSERT_TRUE(wait_until([&] {
            const std::string text = pane.file("pid");
            pid = text.empty() ? 0 : std::stoi(text);
            return pid > 0;
        }));
        ASSERT_TRUE(wait_until([&] { return process_state(pid) == "T"; })) << pane.capture();
        pane.type("kill %1");
        // Gone, not only a zombie: until the shell has reaped it, its job table may still say
        // "Stopped".
        EXPECT_TRUE(wait_until([&] { return process_state(pid).empty(); }))
            << "state " << process_state(pid) << "\n"
            << pane.capture();
        pane.type("jobs");
        EXPECT_TRUE(wait_until([&] { return contains(pane.capture(), "Terminated"); }))
            << pane.capture();
        EXPECT_EQ(run_command("stty -g -F " + pane.tty()), settings);
        if (!process_state(pid).empty() && process_state(pid) != "Z") ::kill(pid, SIGKILL);
    }
}

// An end by a signal while the terminal takes no output (its output stopped, as by Ctrl-S or
// tcflow): the run ends at once all the same, and the hand-back reaches the terminal when it
// takes output again, before the shell's prompt. It used to be dropped, and the cursor stayed
// hidden once the output resumed.
TEST_F(TerminalSignalsTest, HandBackArrivesWhenStoppedOutputResumes) {
    terminal_pane& pane = *pane_;
    const pid_t pid = pane.start_program();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reach(moment::generation)) << pane.capture();
    const int terminal = ::open(pane.tty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] {
        const std::string state = process_state(pid);
        return state.empty() || state == "Z";
    })) << "the run did not end while the output was stopped";
    ASSERT_EQ(::tcflow(terminal, TCOON), 0);
    ::close(terminal);
    expect_handed_back(128 + SIGTERM);
    std::vector<std::string> shown;
    EXPECT_TRUE(wait_until([&] {
        shown = lines_of(pane.capture());
        return !shown.empty() && shown.back() == "$";
    })) << pane.capture();
}

// The last screen stays, and the shell's prompt comes on the row below its last text.
TEST_F(TerminalSignalsTest, EndsLeaveTheLastScreenAboveTheShellPrompt) {
    struct row {
        const char* name;
        const char* answers;     // tmux key names after the title screen's key
        bool key_wait;           // the stop's "Hit any key to return to system"
        const char* last_text;   // the start of the last row of text the run leaves
        const char* also_shown;  // further up on the same screen
    };
    const row ends[] = {
        {"normal end", "1 Enter 2 Enter 5 Enter 0 . 5 Enter", false,
         "r X 1 X 2  = ", "Sample 1  of  1"},
        // One case: the standard deviation divides 0 by 0. The report starts below the status
        // line, over the dialogue's first rows; the correlation prompt stays the last text.
        {"error stop", "1 Enter 2 Enter 1 Enter 0 . 5 Enter", true,
         "Population Correlation between X 1  and  X 2 :  ? 0.5",
         "Overflow in module KESTRUNE at address "},
    };
    terminal_pane& pane = *pane_;
    for (const row& end : ends) {
        SCOPED_TRACE(end.name);
        ASSERT_GT(pane.start_program(), 0);
        ASSERT_TRUE(reach(moment::title));
        pane.keys("x");
        ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "number of samples"); }));
        pane.keys(end.answers);
        if (end.key_wait) {
            ASSERT_TRUE(wait_until(
                [&] { return contains(pane.capture(), "Hit any key to return to system"); }));
            pane.end_key_wait();
        }
        expect_handed_back(0);
        std::vector<std::string> shown;
        ASSERT_TRUE(wait_until([&] {
            shown = lines_of(pane.capture());
            return !shown.empty() && shown.back() == "$";
        })) << pane.capture();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[shown.size() - 2].rfind(end.last_text, 0), 0u) << pane.capture();
        EXPECT_TRUE(contains(pane.capture(), end.also_shown)) << pane.capture();
    }
}

}  // namespace
}  // namespace kestrune::testing::terminal_signals_test
