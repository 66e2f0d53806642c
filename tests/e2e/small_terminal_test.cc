// The real program in a terminal smaller than its screen (a 60 x 20 tmux pane): a notice of
// the size needed and the size there is stands in place of the screen; keys typed meanwhile
// are held, and once the window is 80 x 25 the whole screen is drawn again, the held keys go to
// the prompt that is then shown, and the dialogue goes on where it was. The generation does
// not wait for the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::small_terminal_test {
namespace {

const std::vector<std::string> notice_60_by_20 = {"Terminal too small", "Needed: 80 x 25",
                                                  "Now:    60 x 20"};

// The pane shows the notice and nothing else, without a cursor.
bool shows_notice(terminal_pane& pane, const std::vector<std::string>& notice) {
    return lines_of(pane.capture()) == notice && !pane.cursor_shown();
}

bool cursor_at(terminal_pane& pane, int row, int column) {
    return pane.cursor_shown() && pane.cursor_row() == row && pane.cursor_column() == column;
}

TEST(SmallTerminalTest, NoticeUntilLargeEnoughThenTheDialogueGoesOnAtItsPrompt) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir, 60, 20);
    const pid_t pid = pane.start_program();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_until([&] { return shows_notice(pane, notice_60_by_20); })) << pane.capture();

    // A key typed at the notice is held; at 80 x 25 it answers the title screen.
    pane.keys("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(shows_notice(pane, notice_60_by_20)) << pane.capture();
    pane.resize(80, 25);
    ASSERT_TRUE(wait_until([&] { return cursor_at(pane, 3, 35); })) << pane.capture();
    EXPECT_EQ(pane.rows().at(2), "Enter the number of samples  :  ?");

    // More samples than the run makes before it is ended, however fast it goes.
    pane.keys("1 0 0 0 0 0 0 Enter 3 Enter 5 0 Enter 0 . 5 Enter");
    const std::string pair_1_3 = "Population Correlation between X 1  and  X 3 :  ?";
    ASSERT_TRUE(wait_until([&] { return pane.rows().at(7) == pair_1_3; })) << pane.capture();

    // Smaller again in the middle of the dialogue: the answer typed at the notice goes into
    // the pair (1, 3), whose prompt is on the screen again once it is drawn.
    pane.resize(60, 20);
    ASSERT_TRUE(wait_until([&] { return shows_notice(pane, notice_60_by_20); })) << pane.capture();
    pane.keys("0 . 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(shows_notice(pane, notice_60_by_20)) << pane.capture();
    // Another size that is still too small: the notice names it.
    pane.resize(79, 25);
    EXPECT_TRUE(wait_until([&] {
        return shows_notice(pane, {"Terminal too small", "Needed: 80 x 25", "Now:    79 x 25"});
    })) << pane.capture();
    pane.resize(100, 30);  // larger: the screen in the top left corner
    ASSERT_TRUE(wait_until([&] { return cursor_at(pane, 8, 54); })) << pane.capture();
    const std::vector<std::string> rows = pane.rows();
    const char* expected[] = {
        "",
        "",
        "Enter the number of samples  :  ? 1000000",
        "Enter the number of variables:  ? 3",
        "Enter the number of cases:      ? 50",
        "",
        "Population Correlation between X 1  and  X 2 :  ? 0.5",
        "Population Correlation between X 1  and  X 3 :  ? 0.3",
    };
    for (std::size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(rows.at(k), expected[k]) << "row " << k + 1;
    EXPECT_EQ(pane.file("data.out"), "");  // still in the dialogue

    // The last answer typed at the notice is held: no sample is generated until the window is
    // large enough, and then the run starts a long generation, which goes on behind the notice.
    pane.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return cursor_at(pane, 9, 51); })) << pane.capture();
    pane.resize(60, 20);
    ASSERT_TRUE(wait_until([&] { return shows_notice(pane, notice_60_by_20); }));
    pane.keys("0 . 2 Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pane.file("data.out"), "");
    pane.resize(80, 25);
    ASSERT_TRUE(wait_until([&] { return !pane.file("data.out").empty(); })) << pane.capture();
    pane.resize(60, 20);
    ASSERT_TRUE(wait_until([&] { return shows_notice(pane, notice_60_by_20); })) << pane.capture();
    const std::size_t written = pane.file("data.out").size();
    EXPECT_TRUE(wait_until([&] { return pane.file("data.out").size() > written + 35 * 500; }));
    EXPECT_TRUE(shows_notice(pane, notice_60_by_20)) << pane.capture();
    pane.resize(80, 25);
    EXPECT_TRUE(wait_until([&] {
        const std::vector<std::string> shown = pane.rows();
        return shown.size() == 25 && shown[0] == std::string(59, ' ') + " *** Please wait ***" &&
               shown[1].rfind("Sample ", 0) == 0 && contains(shown[1], "  of  1000000");
    })) << pane.capture();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(pane.wait_for_status(), 128 + SIGTERM) << pane.capture();
    EXPECT_EQ(pane.file("before"), pane.file("after"));
    EXPECT_TRUE(pane.cursor_shown());
}

}  // namespace
}  // namespace kestrune::testing::small_terminal_test
