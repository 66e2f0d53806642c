// Whole runs in a real 80x25 terminal (the tests' tmux pane), under the fixed clock: the title
// screen, the dialogue with its editing keys and refusals, the last report, and a break in an
// entry with its key wait; the terminal settings are handed back at every end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::dialogue_terminal_test {
namespace {

// The program started in a pane of its own under the fixed clock.
class terminal_run {
  public:
    explicit terminal_run(const temporary_directory& dir) : pane_(dir) {
        std::string command;
        for (const std::string& word : fixed_clock_command(KESTRUNE_BINARY))
            command += quoted(word) + " ";
        pane_.start(command);
    }

    // tmux key names, as send-keys takes them.
    void send(const std::vector<std::string>& keys) {
        std::string names;
        for (const std::string& key : keys)
            names += quoted(key) + " ";
        pane_.keys(names);
    }

    // Rows 1 to 25 as the terminal shows them, trailing blanks removed; index 0 unused.
    std::vector<std::string> rows() {
        std::vector<std::string> result(1);
        for (const std::string& line : pane_.rows())
            result.push_back(line);
        result.resize(26);
        return result;
    }

    bool wait_for_row(int row, const std::string& text) {
        return wait_until([&] { return rows()[static_cast<std::size_t>(row)] == text; });
    }

    // The program's exit status once the shell has recorded it, -1 when the run did not end.
    int wait_for_exit() { return pane_.wait_for_status(); }
    int end_key_wait() { return pane_.end_key_wait(); }
    bool ended() const { return !pane_.file("status").empty(); }

    bool settings_handed_back() const {
        const std::string before = pane_.file("before");
        return !before.empty() && before == pane_.file("after");
    }

  private:
    terminal_pane pane_;
};

const std::string prompt_samples = "Enter the number of samples  :  ?";
const std::string pair_1_2 = "Population Correlation between X 1  and  X 2 :  ?";

TEST(DialogueTerminalTest, TitleDialogueAndFinalReport) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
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
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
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
    EXPECT_FALSE(run.ended());  // still waiting for the key
    // Keys typed during the short pause are discarded: a key is sent until one is taken.
    EXPECT_EQ(run.end_key_wait(), 0);
    EXPECT_TRUE(run.settings_handed_back());
}

}  // namespace
}  // namespace kestrune::testing::dialogue_terminal_test
