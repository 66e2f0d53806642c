/*
 * Checks the report on the screen by reading the cells, attributes and cursor of the shared screen
 * state after it was shown. The helper sends the console output to a redirect and drops it, so
 * only the last test step that needs the raw output takes a transcript of its own. The screen and
 * its scroll count outlive each report, which is why scrolling is measured as a difference.
 */
#include "stats/screen_report.h"

#include <gtest/gtest.h>

#include <string>

#include "app/working_storage.h"
#include "services/console/screen.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

// The redirect lasts for this call only; the screen state stays for the caller to inspect.
void show_report(float sample_number, float sample_count, float variable_count, float case_count) {
    console_redirect console("");
    show_sample_report(sample_number, sample_count, variable_count, case_count);
    console.take_transcript();
}

TEST(ScreenReportTest, TwoVariablesUnderTheStatusLine) {
    ws = working_storage{};
    ws.mean(1) = 0.5f;
    ws.mean(2) = -0.25f;
    ws.sd(1) = 1.0f;
    ws.sd(2) = 0.5f;
    ws.r(1, 2) = 0.0625f;
    show_report(1.0f, 3.0f, 2.0f, 100.0f);
    // The visible text ends in column 79. Column 80 holds a blank in the status attribute, which
    // the row text does not show, hence the separate look at its cell.
    EXPECT_EQ(screen_row_text(1), std::string(59, ' ') + " *** Please wait ***");
    EXPECT_EQ(screen.cells[1][60].attribute, 143);
    EXPECT_EQ(screen.cells[1][80].attribute, 143);
    EXPECT_EQ(screen.cells[1][59].attribute, 7);
    const char* rows[] = {
        "Sample 1  of  3",        "Sample Size =  100",           "Mean X 1  =  0.500000",
        "Mean X 2  = -0.250000",  "Standard Deviation X 1  =  1", "Standard Deviation X 2  =  .5",
        "r X 1 X 2  =  0.062500",
    };
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(screen_row_text(2 + k), rows[k]) << "row " << 2 + k;
    EXPECT_EQ(screen.cells[2][16].character, ' ');  // the blank after a free-format number
    EXPECT_EQ(screen.cells[4][8].attribute, 7);
    // Seven lines from row 2 end in row 8, and the last line end moves the cursor to row 9.
    EXPECT_EQ(screen.cursor_row, 9);
    EXPECT_EQ(screen.cursor_column, 1);
}

// At the end of the run the status text goes, in the report's colour, but its last blank and
// the report below it stay.
TEST(ScreenReportTest, BlankedStatusLineLeavesColumnEightyAndTheReport) {
    ws = working_storage{};
    show_report(2.0f, 2.0f, 2.0f, 100.0f);
    console_redirect console("");
    blank_status_line();
    // Twenty blanks from column 60 reach column 79. One more would also clear column 80, which has
    // to keep its attribute.
    EXPECT_EQ(console.take_transcript(), std::string(20, ' ') + "\r\n");
    EXPECT_EQ(screen_row_text(1), "");
    for (int column = 60; column <= 79; ++column)
        EXPECT_EQ(screen.cells[1][column].attribute, 7) << column;
    EXPECT_EQ(screen.cells[1][80].attribute, 143);
    EXPECT_EQ(screen_row_text(2), "Sample 2  of  2");
    EXPECT_EQ(screen.cursor_row, 2);
    EXPECT_EQ(screen.cursor_column, 1);
}

TEST(ScreenReportTest, LongReportsScrollOnePerLineBeyondTwentyTwo) {
    struct row {
        float variables;
        unsigned long scrolls;
        int cursor_row;
    };
    // A report has 2 + 2p + p(p - 1) / 2 lines, starting in row 2. For p = 5 that is 22, which
    // fills rows 2 to 23 and leaves the cursor in row 24. For p = 6 it is 29, so 7 scrolls; for p
    // = 10 it is 67, so 45.
    const row rows[] = {{0, 0, 4}, {1, 0, 6}, {5, 0, 24}, {6, 7, 24}, {10, 45, 24}};
    ws = working_storage{};
    for (const row& r : rows) {
        const unsigned long before = screen.scroll_count;
        show_report(100.0f, 100.0f, r.variables, 5.0f);
        EXPECT_EQ(screen.scroll_count - before, r.scrolls) << r.variables;
        EXPECT_EQ(screen.cursor_row, r.cursor_row) << r.variables;
        // Once the screen has scrolled, the heading is no longer in row 2.
        if (r.scrolls == 0) {
            EXPECT_EQ(screen_row_text(2), "Sample 100  of  100") << r.variables;
        }
    }
}

TEST(ScreenReportTest, TenVariablesEndWithTheLastTwentyThreePairs) {
    ws = working_storage{};
    show_report(1.0f, 1.0f, 10.0f, 5.0f);
    int row = 1;
    for (int i = 1; i <= 9; ++i) {
        for (int j = i + 1; j <= 10; ++j) {
            // Of the 45 pairs the first 22 have scrolled away: 9 with X 1, 8 with X 2 and 5 with X
            // 3 (4 to 8). The top row therefore shows X 3 X 9.
            if (i < 3 || (i == 3 && j < 9)) continue;
            const std::string head =
                "r X " + std::to_string(i) + " X " + std::to_string(j) + "  = ";
            EXPECT_EQ(screen_row_text(row), head + " 0.000000") << "row " << row;
            ++row;
        }
    }
    // Confirms that the loop compared 23 rows, 1 to 23, so that a wrong skip above cannot pass
    // unseen.
    EXPECT_EQ(row, 24);
    EXPECT_EQ(screen_row_text(24), "");
    EXPECT_EQ(screen_row_text(25), "");
    EXPECT_EQ(screen.cursor_column, 1);
}

}  // namespace
}  // namespace kestrune::testing
