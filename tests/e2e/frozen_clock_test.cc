// The reproducible-run recipe in a real terminal: under `faketime -f` every clock of the process
// stands still, the monotonic one included, and still a lone Esc is a key of its own wherever a
// key is awaited, and the error stop's pause ends. Each Esc is the only key sent for its step,
// so a wait that ended only with the next key would leave the step undone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::frozen_clock_test {
namespace {

// As the pane shows them, without the trailing blank.
const std::string prompt_samples = "Enter the number of samples  :  ?";
const std::string prompt_variables = "Enter the number of variables:  ?";

class FrozenClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
        if (run_command("command -v faketime").empty()) GTEST_SKIP() << "faketime is missing";
        sweep_stale_clock_objects();
        pane_ = std::make_unique<terminal_pane>(dir_);
        ASSERT_GT(pane_->start("env TZ=UTC faketime -f " + quoted(fixed_clock_time) + " " +
                               KESTRUNE_BINARY),
                  0);
        ASSERT_TRUE(wait_until([&] { return row(22) == " Press any key to continue"; }))
            << pane_->capture();
    }

    std::string row(int number) {
        const std::vector<std::string> rows = pane_->rows();
        return number <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(number - 1)]
                                                       : "";
    }
    bool cursor_at(int row_number, int column) {
        return pane_->cursor_row() == row_number && pane_->cursor_column() == column;
    }

    temporary_directory dir_;
    std::unique_ptr<terminal_pane> pane_;
};

TEST_F(FrozenClockTest, EscEndsTheTitleScreenClearsAnEntryAndEndsTheStopsKeyWait) {
    terminal_pane& pane = *pane_;
    // The title screen: Esc alone goes on to the first prompt, its cursor after "? ".
    pane.keys("Escape");
    ASSERT_TRUE(wait_until([&] {
        return row(3).rfind(prompt_samples, 0) == 0 && cursor_at(3, 35);
    })) << pane.capture();
    EXPECT_EQ(row(3), prompt_samples);

    // An entry: Esc clears it at once, and the next key is the entry's first character.
    pane.keys("1 2");
    ASSERT_TRUE(wait_until([&] { return row(3) == prompt_samples + " 12"; }));
    pane.keys("Escape");
    EXPECT_TRUE(wait_until([&] { return row(3) == prompt_samples; })) << pane.capture();
    EXPECT_TRUE(cursor_at(3, 35));
    pane.keys("3 Enter");
    ASSERT_TRUE(wait_until([&] { return row(4).rfind(prompt_variables, 0) == 0; }))
        << pane.capture();
    EXPECT_EQ(row(3), prompt_samples + " 3");

    // The stop: Ctrl-C, the pause, then one Esc ends the key wait.
    pane.keys("C-c");
    ASSERT_TRUE(wait_until([&] { return row(5) == "Hit any key to return to system"; }))
        << pane.capture();
    // Well past the pause, whose keys are discarded.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(pane.file("status").empty()) << "the run ended without the key";
    pane.keys("Escape");
    EXPECT_EQ(pane.wait_for_status(), 0) << pane.capture();
    EXPECT_EQ(pane.file("before"), pane.file("after"));
}

}  // namespace
}  // namespace kestrune::testing::frozen_clock_test
