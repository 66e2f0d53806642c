// Keys in a real terminal (the tests' tmux pane) whose timing the terminal alone decides: keys
// typed before the program makes the terminal raw (an Esc among them), an Esc typed while the
// notice of a terminal too small shows, and two Escs that follow each other within the Esc wait.
// Each must reach the entry as it was typed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::typed_keys_terminal_test {
namespace {

const std::string prompt_samples = "Enter the number of samples  :  ?";
const std::string prompt_variables = "Enter the number of variables:  ?";
const std::string prompt_cases = "Enter the number of cases:      ?";

// Longer than the Esc wait: what follows is a key of its own.
void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

bool row_is(terminal_pane& pane, int row, const std::string& text) {
    return wait_until([&] {
        const std::vector<std::string> rows = pane.rows();
        return rows.size() >= static_cast<std::size_t>(row) &&
               rows[static_cast<std::size_t>(row - 1)] == text;
    });
}

// Starts the program in the pane, ends the title screen and types `keys` (tmux key names) at the
// samples prompt, whose entry then shows `entry`.
void type_at_samples_prompt(terminal_pane& pane, const char* keys, const std::string& entry) {
    ASSERT_GT(pane.start_program(), 0);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Press any key"); }));
    pane.keys("x");
    ASSERT_TRUE(row_is(pane, 3, prompt_samples)) << pane.capture();
    pane.keys(keys);
    ASSERT_TRUE(row_is(pane, 3, prompt_samples + entry)) << pane.capture();
}

// The terminal turns every Enter typed before the program is raw into a line feed; the program
// reads those keys as typed, so each Enter still ends its entry.
TEST(TypedKeysTerminalTest, KeysTypedBeforeTheStartAreReadAsTyped) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    ASSERT_GT(pane.start("/bin/sh -c " + quoted("sleep 1; exec \"$0\"") + " " + KESTRUNE_BINARY),
              0);
    pane.keys("x 2 Enter 3 Enter", false);
    ASSERT_TRUE(row_is(pane, 5, prompt_cases)) << pane.capture();
    EXPECT_EQ(pane.rows()[2], prompt_samples + " 2");
    EXPECT_EQ(pane.rows()[3], prompt_variables + " 3");
    pane.keys("C-c");
    EXPECT_EQ(pane.end_key_wait(), 0);
    EXPECT_EQ(pane.file("before"), pane.file("after"));
}

// The terminal keeps no timing for keys typed before the program is raw: an Esc among them
// followed by a key that no key's sequence continues with is Esc and that key, not Alt and it.
TEST(TypedKeysTerminalTest, EscTypedBeforeTheStartIsAKeyOfItsOwn) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    ASSERT_GT(pane.start("/bin/sh -c " + quoted("sleep 1; exec \"$0\"") + " " + KESTRUNE_BINARY),
              0);
    pane.keys("x 1 2 3 Escape 4 Enter", false);
    ASSERT_TRUE(row_is(pane, 4, prompt_variables)) << pane.capture();
    EXPECT_EQ(pane.rows()[2], prompt_samples + " 4");
    pane.keys("C-c");
    EXPECT_EQ(pane.end_key_wait(), 0);
}

// Under the notice the keys are held until the screen can be drawn; an Esc among them is still
// the key it was when typed, not the start of a sequence with the key that followed it.
TEST(TypedKeysTerminalTest, EscTypedUnderTheSizeNoticeStaysAKeyOfItsOwn) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    struct row {
        const char* after_escape;  // the key typed after Esc and a pause, as tmux names it
        const char* entry;         // what the entry shows then, once typed on with "5"
    };
    const row rows[] = {
        {"7", " 75"},    // Esc cleared "123"; 7 and then 5 typed
        {"Left", " 5"},  // Left at the start of the empty line does nothing
        {"Enter", ""},   // Enter ends the emptied entry: the value 0, and the next prompt
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.after_escape);
        temporary_directory dir;
        terminal_pane pane(dir);
        ASSERT_NO_FATAL_FAILURE(type_at_samples_prompt(pane, "1 2 3", " 123"));
        pane.resize(79, 25);
        ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Terminal too small"); }));
        pane.keys("Escape");
        pause();
        pane.keys(r.after_escape);
        pause();
        pane.resize(80, 25);
        if (std::string(r.after_escape) == "Enter") {
            ASSERT_TRUE(row_is(pane, 4, prompt_variables)) << pane.capture();
            EXPECT_EQ(pane.rows()[2], prompt_samples);
        } else {
            pane.keys("5");
            EXPECT_TRUE(row_is(pane, 3, prompt_samples + r.entry)) << pane.capture();
        }
        pane.keys("C-c");
        EXPECT_EQ(pane.end_key_wait(), 0);
    }
}

// Two Escs sent in one write, as a held Esc key repeats them: each clears the entry.
TEST(TypedKeysTerminalTest, TwoEscsInQuickSuccessionClearTheEntryTwice) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    ASSERT_NO_FATAL_FAILURE(type_at_samples_prompt(pane, "1 2", " 12"));
    pane.keys("1b 1b", true);
    pause();
    // Taken as one Alt combination, the two would leave "12" with the cursor after it.
    pane.keys("5");
    EXPECT_TRUE(row_is(pane, 3, prompt_samples + " 5")) << pane.capture();
    pane.keys("C-c");
    EXPECT_EQ(pane.end_key_wait(), 0);
}

}  // namespace
}  // namespace kestrune::testing::typed_keys_terminal_test
