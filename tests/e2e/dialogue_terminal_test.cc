// Whole runs in a real 80x25 terminal (a tmux server of the test's own): the title screen, the
// dialogue with the editing keys as the terminal sends them, the final report, the break stop
// with its key wait, and the terminal settings handed back unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

class terminal_run {
  public:
    explicit terminal_run(const temporary_directory& dir) : dir_(dir) {
        socket_ = "kestrune-test-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_);
        const std::string command =
            "cd '" + dir.path() +
            "' && stty -g > before; TZ=UTC ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:"
            "verify_asan_link_order=0\" LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' "
            "FAKETIME='2026-01-01 12:00:00.00' " +
            KESTRUNE_BINARY + "; echo $? > status; stty -g > after; exec sleep 120";
        tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command});
    }
    ~terminal_run() { tmux({"kill-server"}); }
    terminal_run(const terminal_run&) = delete;
    terminal_run& operator=(const terminal_run&) = delete;

    // tmux key names, as send-keys takes them.
    void send(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "run"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }

    // Rows 1 to 25 as the terminal shows them, trailing blanks removed.
    std::vector<std::string> rows() {
        std::istringstream lines(tmux({"capture-pane", "-p", "-t", "run"}));
        std::vector<std::string> result(1);  // index 0 unused
        for (std::string line; std::getline(lines, line);)
            result.push_back(line);
        result.resize(26);
        return result;
    }

    // Waits until the row shows the text; false after 10 s.
    bool wait_for_row(int row, const std::string& text) {
        for (int tries = 0; tries < 200; ++tries) {
            if (rows()[static_cast<std::size_t>(row)] == text) return true;
            ::usleep(50'000);
        }
        return false;
    }

    // The program's exit status once the shell has written it, -1 after 10 s.
    int wait_for_exit() {
        for (int tries = 0; tries < 200; ++tries) {
            const std::string status = read_file(dir_.file("status"));
            if (!status.empty() && status.back() == '\n') return std::stoi(status);
            ::usleep(50'000);
        }
        return -1;
    }

    bool settings_handed_back() const {
        const std::string before = read_file(dir_.file("before"));
        return !before.empty() && before == read_file(dir_.file("after"));
    }

  private:
    std::string tmux(std::vector<std::string> args) {
        std::vector<std::string> argv{"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, {}).output;
    }

    const temporary_directory& dir_;
    std::string socket_;
    static inline int runs_ = 0;
};

const std::string prompt_samples = "Enter the number of samples  :  ?";
const std::string pair_1_2 = "Population Correlation between X 1  and  X 2 :  ?";

TEST(DialogueTerminalTest, TitleDialogueAndFinalReport) {
    temporary_directory dir;
    terminal_run run(dir);
    ASSERT_TRUE(run.wait_for_row(22, " Press any key to continue"));
    std::vector<std::string> rows = run.rows();
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "           ZORBATHEL");
    EXPECT_EQ(rows[11], "        Citation:");
    EXPECT_EQ(rows[23], "");

    run.send({"x"});
    ASSERT_TRUE(run.wait_for_row(3, prompt_samples));
    EXPECT_EQ(run.rows()[2], "");
    // Variables: not a number first. Cases: Home and Del fix "15" into "5". The correlation:
    // 1.5 refused, then Home and Ins put "0." before the 3.
    run.send({"2",  "Enter", "t", "w", "o", "Enter", "2", "Enter", "1",      "5", "Home",
              "DC", "Enter", "1", ".", "5", "Enter", "3", "Home",  "Insert", "0", "."});
    ASSERT_TRUE(run.wait_for_row(11, pair_1_2 + " 0.3"));
    rows = run.rows();
    const char* expected[] = {
        "Enter the number of samples  :  ? 2",
        "Enter the number of variables:  ? two",
        "",
        "Redo from start",
        "Enter the number of variables:  ? 2",
        "Enter the number of cases:      ? 5",
        "",
    };
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(rows[static_cast<std::size_t>(3 + k)], expected[k]);
    EXPECT_EQ(rows[10], pair_1_2 + " 1.5");

    run.send({"Enter"});
    EXPECT_EQ(run.wait_for_exit(), 0);
    rows = run.rows();
    EXPECT_EQ(rows[1], "");  // the status line, blanked
    EXPECT_EQ(rows[2], "Sample 2  of  2");
    EXPECT_EQ(rows[3], "Sample Size =  5");
    EXPECT_EQ(rows[8].substr(0, 13), "r X 1 X 2  = ");
    EXPECT_TRUE(run.settings_handed_back());
}

TEST(DialogueTerminalTest, BreakInAnEntryWaitsForAKey) {
    temporary_directory dir;
    terminal_run run(dir);
    ASSERT_TRUE(run.wait_for_row(22, " Press any key to continue"));
    // An extended key answers the title screen; none of its bytes reach the first entry.
    run.send({"F5"});
    ASSERT_TRUE(run.wait_for_row(3, prompt_samples));
    run.send({"2", "Enter", "1", "2", "Left", "Left", "C-c"});
    ASSERT_TRUE(run.wait_for_row(5, "Hit any key to return to system"));
    EXPECT_EQ(run.rows()[3], "Enter the number of samples  :  ? 2");
    EXPECT_EQ(run.rows()[4], "Enter the number of variables:  ? 12*Break*");
    EXPECT_FALSE(std::filesystem::exists(dir.file("status")));  // still waiting for the key
    // Keys typed during the short pause are discarded: a key is sent until one is taken.
    for (int tries = 0; tries < 50 && !std::filesystem::exists(dir.file("status")); ++tries) {
        run.send({"q"});
        ::usleep(200'000);
    }
    EXPECT_EQ(run.wait_for_exit(), 0);
    EXPECT_TRUE(run.settings_handed_back());
}

}  // namespace
}  // namespace kestrune::testing
