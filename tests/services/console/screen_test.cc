/*
 * Checks the screen model held in memory and the text that reaches a redirected output. The
 * in-process tests write items, move the cursor and set colours, then read cells, cursor and
 * scroll count back from the one shared screen, which is reset before each test. Cells count from
 * 1, and cursor column 81 means that column 80 is filled and the line end is still pending. Range
 * errors and transcripts are judged from outside, by running the probe program.
 */
#include "services/console/screen.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/console/screen_text.h"
#include "tests/support/run_process.h"
#include "tests/support/screen_reset.h"

namespace kestrune::testing {
namespace {

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_screen(); }
};

// The characters of one row, trailing blanks removed.
std::string row_text(int row) {
    std::string text;
    for (int column = 1; column <= screen_columns; ++column) {
        text += static_cast<char>(screen.cells[row][column].character);
    }
    // A blank row gives npos, and npos + 1 wraps to 0, so the result is empty; leading blanks are
    // kept.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void expect_cursor(int row, int column) {
    EXPECT_EQ(screen.cursor_row, row);
    EXPECT_EQ(screen.cursor_column, column);
}

TEST_F(ScreenTest, ClearBlanksAllRowsInTheCurrentAttribute) {
    screen_write_item("text");
    move_cursor(25, 5);
    screen_write_item("bottom");
    // Set after the writes and before the clear: 31 is 16 + 15, blink with foreground 15, so each
    // blanked cell must hold 128 + 15 = 143, row 25 included.
    set_colour(31);
    clear_screen();
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            EXPECT_EQ(screen.cells[row][column].character, ' ');
            EXPECT_EQ(screen.cells[row][column].attribute, 143);
        }
    }
    expect_cursor(1, 1);
}

TEST_F(ScreenTest, FitTestMovesAnItemThatDoesNotFit) {
    struct row {
        int column;  // cursor column before the item (81: pending)
        const char* text;
        bool fit_test;  // false: a number through a template
        int first_row;  // where the item's first character lands
        int first_column;
        int end_row;  // cursor after the item
        int end_column;
    };
    const std::string long_text(100, 'L');
    // The status text has 21 characters: from column 60 it ends at column 80 and leaves the cursor
    // pending; from 61 it would need column 81, so it moves to row 2 and ends at 1 + 21 = 22.
    const row rows[] = {
        {60, " *** Please wait *** ", true, 1, 60, 1, 81},  // exactly the columns left
        {61, " *** Please wait *** ", true, 2, 1, 2, 22},   // one column short
        {79, " 5 ", true, 2, 1, 2, 4},                      // free format 5 at column 79
        {79, " 5 ", false, 1, 79, 2, 2},                    // templated: wraps in place
        {1, long_text.c_str(), true, 1, 1, 2, 21},          // longer than a row, from column 1
        {81, "ab", true, 2, 1, 2, 3},                       // pending column: one line end
        {81, "", true, 0, 0, 1, 81},                        // empty item: nothing happens
        {5, "", true, 0, 0, 1, 5},
    };
    for (const row& r : rows) {
        // The framework calls this once per test, so each table row needs its own reset.
        SetUp();
        // move_cursor stops the run on column 81, so the pending state is set up through this
        // call.
        screen_place_cursor(1, r.column);
        if (r.fit_test) {
            screen_write_item(r.text);
        } else {
            screen_write_at_cursor(r.text);
        }
        SCOPED_TRACE(std::string(r.text) + " at column " + std::to_string(r.column));
        if (r.first_row != 0) {
            EXPECT_EQ(screen.cells[r.first_row][r.first_column].character, r.text[0]);
            // A blank cell to the left shows that the item did not begin earlier; column 1 has no
            // such neighbour.
            if (r.first_column > 1) {
                EXPECT_EQ(screen.cells[r.first_row][r.first_column - 1].character, ' ');
            }
        }
        expect_cursor(r.end_row, r.end_column);
    }
}

TEST_F(ScreenTest, LineEndFromThePendingColumnLeavesNoEmptyRow) {
    move_cursor(1, 60);
    set_colour(31);
    screen_write_item(" *** Please wait *** ");
    // The item ended at column 80, so this line end must go to row 2; a wrap followed by a line
    // end would reach row 3.
    screen_line_end();
    set_colour(7);
    expect_cursor(2, 1);
    screen_write_item("Sample");
    EXPECT_EQ(row_text(2), "Sample");
    EXPECT_EQ(screen.cells[1][80].attribute, 143);
    EXPECT_EQ(screen.cells[1][59].attribute, 7);
}

TEST_F(ScreenTest, EmptyItemWithLineEndGivesAnEmptyRow) {
    screen_write_item("a");
    screen_line_end();
    screen_write_item("");
    screen_line_end();
    screen_write_item("b");
    EXPECT_EQ(row_text(1), "a");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(row_text(3), "b");
}

TEST_F(ScreenTest, LineEndOnRow24ScrollsTheWindowAndLeavesRow25) {
    for (int row = 1; row <= text_window_rows; ++row) {
        move_cursor(row, 1);
        screen_write_item("row " + std::to_string(row));
    }
    move_cursor(25, 3);
    screen_write_item("bottom");
    // Set after the rows are filled, so attribute 2 on row 24 can come only from the scroll.
    set_colour(2);
    move_cursor(24, 10);
    screen_line_end();
    EXPECT_EQ(row_text(1), "row 2");
    EXPECT_EQ(row_text(23), "row 24");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(screen.cells[24][1].attribute, 2);  // blanked in the current attribute
    EXPECT_EQ(row_text(25), "  bottom");
    expect_cursor(24, 1);
    EXPECT_EQ(screen.scroll_count, 1u);

    // From row 25 the window scrolls as well, and row 25 still stays.
    move_cursor(25, 20);
    screen_line_end();
    EXPECT_EQ(row_text(1), "row 3");
    EXPECT_EQ(row_text(25), "  bottom");
    expect_cursor(24, 1);
    EXPECT_EQ(screen.scroll_count, 2u);
}

TEST_F(ScreenTest, TwentyFourLineEndsFromRow1ScrollOnce) {
    screen_write_item("first");
    // 1 + 23 = 24, the window's last row, reached without scrolling; the next line end pushes
    // "first" off the top.
    for (int k = 1; k <= 23; ++k)
        screen_line_end();
    expect_cursor(24, 1);
    EXPECT_EQ(screen.scroll_count, 0u);
    screen_line_end();
    expect_cursor(24, 1);
    EXPECT_EQ(screen.scroll_count, 1u);
    EXPECT_EQ(row_text(1), "");
}

TEST_F(ScreenTest, MoveCursorKeepsAnOmittedValue) {
    move_cursor(5, 7);
    move_cursor(0, 9);
    expect_cursor(5, 9);
    move_cursor(12, 0);
    expect_cursor(12, 9);
    move_cursor(25, 80);
    expect_cursor(25, 80);
}

TEST_F(ScreenTest, ColourSetsBlinkAndForegroundAndKeepsTheBackground) {
    const int cases[][2] = {{0, 0}, {7, 7}, {15, 15}, {16, 128}, {23, 135}, {31, 143}};
    for (const auto& c : cases) {
        set_colour(c[0]);
        EXPECT_EQ(screen.attribute, c[1]) << c[0];
    }
    // Colour 18 is blink with foreground 2; the 0x10 of the background stays, giving 128 + 16 + 2
    // = 146.
    screen.attribute = 0x17;  // background 1
    set_colour(18);
    EXPECT_EQ(screen.attribute, 128 + 0x10 + 2);
}

TEST_F(ScreenTest, EchoFollowsTheWriteRuleWithoutAFitTest) {
    move_cursor(3, 80);
    // The x fills column 80 and leaves the line end pending; the y makes it first and lands on row
    // 4.
    screen_put_character('x');
    expect_cursor(3, 81);
    screen_put_character('y');
    EXPECT_EQ(screen.cells[3][80].character, 'x');
    EXPECT_EQ(screen.cells[4][1].character, 'y');
    expect_cursor(4, 2);
}

// Out-of-range arguments stop the run with its report, seen from outside the process.
TEST(ScreenRangeTest, OutOfRangeArgumentIsAnIllegalFunctionCall) {
    for (const char* mode :
         {"move_row_26", "move_column_81", "move_row_negative", "colour_32", "colour_negative"}) {
        // The report ends the process, so each mode runs in one of its own. The status is 0 even
        // then, so the output has to prove the stop; rfind at position 0 accepts only a prefix and
        // leaves the address open.
        const process_result result = run_process({CONSOLE_PROBE, mode}, {});
        EXPECT_EQ(result.exit_status, 0) << mode;
        EXPECT_EQ(
            result.output.rfind("\r\nIllegal function call in module KESTRUNE at address ", 0), 0u)
            << mode << ": " << result.output;
    }
}

// A redirected output gets every character and line end, fit-test and pending-column line ends
// included, and nothing for clears, moves, colours, the bell or the echo.
TEST(ScreenTranscriptTest, RedirectedOutputIsAPlainTranscript) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    const process_result result = run_process({CONSOLE_PROBE, "transcript"}, options);
    EXPECT_EQ(result.exit_status, 0);
    // The item of 80 characters fills its row and leaves a line end pending, which appears only
    // when the Y arrives.
    const std::string expected =
        " *** Please wait *** \r\n"
        "\r\n *** Please wait *** \r\n"
        "\r\n 5 ab\r\n"
        "\r\n"
        "0123456789012345678901234567890123456789012345678901234567890123456789012345678X"
        "\r\nY\r\n"
        "last\r\n";
    EXPECT_EQ(result.output, expected);
}

// Writes to a pipe whose reader is gone fail; the run goes on to its normal end.
TEST(ScreenTranscriptTest, ClosedPipeDoesNotStopTheRun) {
    temporary_directory dir;
    int ends[2];
    // The read end is closed before the fork, so neither process holds a reader and the probe's
    // writes fail.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through exec or _exit, so it does not go on into the remaining tests;
    // 126 and 127 tell a failed chdir or exec from the probe's own status.
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(CONSOLE_PROBE, CONSOLE_PROBE, "transcript", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Such a write raises SIGPIPE, whose default action kills the process; that would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A run stopped by a report also ends with status 0, so the status is not enough: the probe
    // makes this file only after its last transcript write.
    EXPECT_FALSE(read_file(dir.file("done")).empty());
}

}  // namespace
}  // namespace kestrune::testing
