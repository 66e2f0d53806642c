// The status line in a real terminal (a tmux pane): " *** Please wait *** " stands on row 1 from
// the moment the dialogue is over, while the first sample's lines are still being written.
// strace holds back the write of the first sample's lines to data.out for seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::status_line_test {
namespace {

const std::string status_row = std::string(59, ' ') + " *** Please wait ***";

// 6 variables: the first report scrolls, and the status line leaves the screen with it.
TEST(StatusLineTest, ShownBeforeTheFirstSampleIsWritten) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    if (!strace_can_run_here()) GTEST_SKIP() << "strace cannot trace a process here";
    temporary_directory dir;
    terminal_pane pane(dir);
    // 3 s before every write to data.out, whichever call writes it.
    const std::string slowed = "strace -f -qq -o /dev/null -P " + quoted(dir.file("data.out")) +
                               " -e inject=pwrite64,write:delay_enter=3000000";
    ASSERT_GT(pane.start(slowed + " " + KESTRUNE_BINARY), 0);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Press any key to continue"); }));
    std::string answers = "x 1 Enter 6 Enter 1 0 0 Enter";
    for (int pair = 0; pair < 15; ++pair)
        answers += " 0 Enter";
    pane.keys(answers);
    const std::string last_pair = "Population Correlation between X 5  and  X 6 :  ? 0";
    // data.out is open once the first line is made.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir.file("data.out")); }))
        << pane.capture();
    std::vector<std::string> rows = pane.rows();
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[0], status_row);
    EXPECT_TRUE(contains(pane.capture(), last_pair)) << pane.capture();  // no report yet
    EXPECT_TRUE(pane.file("data.out").empty()) << "the first sample was written";

    EXPECT_EQ(pane.wait_for_status(), 0) << pane.capture();
    EXPECT_TRUE(contains(pane.capture(), "r X 5 X 6  = ")) << pane.capture();
}

}  // namespace
}  // namespace kestrune::testing::status_line_test
