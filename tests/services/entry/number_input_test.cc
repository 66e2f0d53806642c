#include "services/entry/number_input.h"

#include <gtest/gtest.h>

#include <string>

#include "services/console/screen.h"
#include "services/output/print_statement.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

struct entry_run {
    float value;
    std::string transcript;
    int cursor_row;
    int cursor_column;
};

// One input_number at row 5, column 1 of a clear screen, with the given keys as the input.
entry_run enter(const std::string& prompt, const std::string& keys) {
    reset_screen();
    move_cursor(5, 1);
    console_redirect console(keys);
    const float value = input_number(prompt);
    return {value, console.take_transcript(), screen.cursor_row, screen.cursor_column};
}

TEST(InputNumberTest, AcceptedEntryEndsOnTheRowBelow) {
    const entry_run run = enter("Count", "  7 \r");
    EXPECT_EQ(run.value, 7.0f);
    EXPECT_EQ(screen_row_text(5), "Count?   7");
    EXPECT_EQ(run.cursor_row, 6);
    EXPECT_EQ(run.cursor_column, 1);
    EXPECT_EQ(run.transcript, "Count?   7 \r\n");
}

TEST(InputNumberTest, RejectedEntriesShowTheirRows) {
    struct row {
        const char* entry;
        const char* message;  // nullptr: no message row
    };
    const row rows[] = {
        {"two", nullptr},     {"12abc", nullptr},        {"1,2", nullptr},
        {"1E39", "Overflow"}, {"2.5%", "Type mismatch"},
    };
    for (const row& r : rows) {
        const entry_run run = enter("N", std::string(r.entry) + "\r3\r");
        EXPECT_EQ(run.value, 3.0f) << r.entry;
        EXPECT_EQ(screen_row_text(5), std::string("N? ") + r.entry) << r.entry;
        EXPECT_EQ(screen_row_text(6), "") << r.entry;
        int next = 7;
        std::string expected = std::string("N? ") + r.entry + "\r\n\r\n";
        if (r.message != nullptr) {
            EXPECT_EQ(screen_row_text(next++), r.message) << r.entry;
            expected += std::string(r.message) + "\r\n";
        }
        EXPECT_EQ(screen_row_text(next++), "Redo from start") << r.entry;
        EXPECT_EQ(screen_row_text(next++), "N? 3") << r.entry;
        EXPECT_EQ(run.cursor_row, next) << r.entry;
        expected += "Redo from start\r\nN? 3\r\n";
        EXPECT_EQ(run.transcript, expected) << r.entry;
    }
}

TEST(InputNumberTest, EmptyPromptAsksAgainWithTheMarkAlone) {
    reset_screen();
    move_cursor(5, 1);
    console_redirect console("x\r0.5\r");
    print_text("Pair:  ");
    EXPECT_EQ(input_number(""), 0.5f);
    console.take_transcript();
    EXPECT_EQ(screen_row_text(5), "Pair:  ? x");
    EXPECT_EQ(screen_row_text(7), "Redo from start");
    EXPECT_EQ(screen_row_text(8), "? 0.5");
}

// The echo follows the editing: Ctrl-K (Home), Ctrl-R (insert), Ctrl-] (Left), Backspace at
// position 0, Esc, Ctrl-E (Ctrl-End); a line feed is no key.
TEST(InputNumberTest, EditedEntryIsShownAndReadAsFinallyEdited) {
    const entry_run run = enter("", std::string("9\x1b") +
                                        "145\x1d\x1d\x12"
                                        "2\x0b\x08\x12"
                                        "1\n\r");
    EXPECT_EQ(run.value, 1245.0f);
    EXPECT_EQ(screen_row_text(5), "? 1245");
    EXPECT_EQ(run.transcript, "? 1245\r\n");
    const entry_run shorter = enter("",
                                    "12345\x0b\x05"
                                    "8\r");
    EXPECT_EQ(shorter.value, 8.0f);
    EXPECT_EQ(screen_row_text(5), "? 8");
}

// An entry that runs past column 80 of row 24 scrolls the window; later edits are redrawn on
// the rows where the line now stands.
TEST(InputNumberTest, LongEntryWrapsAndScrollsWithTheWindow) {
    reset_screen();
    move_cursor(24, 71);
    const unsigned long scrolls = screen.scroll_count;
    console_redirect console("1234567890123\x0b\x08\x0e\r");
    EXPECT_EQ(input_number(""), 234567890123.0f);
    console.take_transcript();
    EXPECT_EQ(screen.scroll_count - scrolls, 2u);
    EXPECT_EQ(screen_row_text(22), std::string(70, ' ') + "? 23456789");
    EXPECT_EQ(screen_row_text(23), "0123");
    EXPECT_EQ(screen_row_text(24), "");
    EXPECT_EQ(screen.cursor_row, 24);
}

// A Tab near the full line stores the blanks that fit and rings the bell for the rest; the
// screen shows the blanks it stored.
TEST(InputNumberTest, TabThatMeetsTheFullLineIsShown) {
    const entry_run run = enter("", "5" + std::string(247, ' ') + "\x0b\x12\t\r");
    EXPECT_EQ(run.value, 5.0f);
    EXPECT_EQ(screen_row_text(5), "?        5");
    EXPECT_EQ(run.transcript, "?        5" + std::string(247, ' ') + "\r\n");
}

}  // namespace
}  // namespace kestrune::testing
