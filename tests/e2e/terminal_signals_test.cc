// The real program in a real terminal (a tmux pane of the test's own server) ended in every way
// it can end: termination, crash and other fatal signals at the title screen, at a prompt and while
// cases are generated, a stop and continue at a prompt, a normal end and an error stop. Each time
// the terminal settings are as before, the cursor is visible, the shell sees the right status and
// the last screen stays above the shell's prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing {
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
        // 500 samples of 1000 cases of 10 variables, every correlation 0: a long run.
        std::string answers = "5 0 0 Enter 1 0 Enter 1 0 0 0 Enter";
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
    auto state = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, letter;
        stat >> pid_field >> name >> letter;
        return letter;
    };
    ASSERT_TRUE(wait_until([&] { return state() == "T"; }));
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
}  // namespace kestrune::testing
