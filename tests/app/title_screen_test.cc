/*
 * Writes the title screen with no keys waiting and checks it twice: in the screen model, after
 * scrolling, and in the redirected output, which keeps the lines that scrolled away.
 */
#include "app/title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "services/console/screen.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

// The 27 lines scroll the window four times: this is the screen while the key is awaited.
TEST(TitleScreenTest, ScreenWhileTheKeyIsAwaited) {
    reset_screen();
    console_redirect console("");
    write_title_screen();
    const std::string transcript = console.take_transcript();
    EXPECT_EQ(screen_row_text(1), "");
    EXPECT_EQ(screen_row_text(2), "           ZORBATHEL");
    const int indents[] = {30, 16, 21, -1, 17, 17};  // rows 3 to 8, -1 blank
    for (int k = 0; k < 6; ++k) {
        const std::string text = screen_row_text(3 + k);
        if (indents[k] < 0) {
            EXPECT_EQ(text, "") << "row " << 3 + k;
        } else {
            EXPECT_GT(text.size(), static_cast<std::size_t>(indents[k])) << "row " << 3 + k;
            EXPECT_EQ(text.find_first_not_of(' '), static_cast<std::size_t>(indents[k]))
                << "row " << 3 + k;
        }
    }
    EXPECT_EQ(screen_row_text(9), "");
    EXPECT_EQ(screen_row_text(10), "");
    EXPECT_EQ(screen_row_text(11), "        Citation:");
    for (int row = 12; row <= 14; ++row) {
        // A blank row gives npos here, so this also proves that the row has text.
        EXPECT_EQ(screen_row_text(row).find_first_not_of(' '), 8u) << "row " << row;
    }
    for (int row = 15; row <= 21; ++row)
        EXPECT_EQ(screen_row_text(row), "") << "row " << row;
    EXPECT_EQ(screen_row_text(22), " Press any key to continue");
    // The prompt ends in column 26. The row text shows no trailing blanks, so the cell after it is
    // read directly.
    EXPECT_EQ(screen.cells[22][27].character, ' ');
    EXPECT_EQ(screen_row_text(23), "");
    EXPECT_EQ(screen_row_text(24), "");
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_column, 1);
    // The redirected output gets the same 27 lines.
    EXPECT_EQ(transcript.substr(0, 10 + 21 + 2), "\r\n\r\n\r\n\r\n\r\n           ZORBATHEL \r\n");
    std::size_t line_ends = 0;
    for (std::size_t at = transcript.find("\r\n"); at != std::string::npos;
         at = transcript.find("\r\n", at + 2)) {
        ++line_ends;
    }
    EXPECT_EQ(line_ends, 27u);
}

}  // namespace
}  // namespace kestrune::testing
