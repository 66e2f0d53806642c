// The counts' dialogue on the screen model: the three prompts on their rows, the counts stored
// as entered, and the refused counts asked again.
#include "app/run_parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "app/working_storage.h"
#include "services/console/screen.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

// Runs the counts' dialogue on a clear screen with the given keys.
void enter_counts(const std::string& keys) {
    reset_screen();
    console_redirect console(keys);
    enter_run_parameters();
    console.take_transcript();
}

TEST(RunParametersTest, AcceptedCountsTakeRowsThreeToSix) {
    enter_counts("2.5\r10\r1000\r");
    EXPECT_EQ(ws.sample_count, 2.5f);
    EXPECT_EQ(ws.variable_count, 10.0f);
    EXPECT_EQ(ws.case_count, 1000.0f);
    EXPECT_EQ(screen_row_text(2), "");
    EXPECT_EQ(screen_row_text(3), "Enter the number of samples  :  ? 2.5");
    EXPECT_EQ(screen_row_text(4), "Enter the number of variables:  ? 10");
    EXPECT_EQ(screen_row_text(5), "Enter the number of cases:      ? 1000");
    EXPECT_EQ(screen_row_text(6), "");
    EXPECT_EQ(screen.cursor_row, 7);
    EXPECT_EQ(screen.cursor_column, 1);
}

// Refused counts are asked again on the next row with no message; a refusal asks only for the
// count that was refused.
TEST(RunParametersTest, OutOfBoundCountsAreAskedAgainSilently) {
    enter_counts("16777216\r-3\r11\r10.5\r9.5\r1001\r1E3\r");
    EXPECT_EQ(ws.sample_count, -3.0f);
    EXPECT_EQ(ws.variable_count, 9.5f);
    EXPECT_EQ(ws.case_count, 1000.0f);
    const char* rows[] = {
        "Enter the number of samples  :  ? 16777216", "Enter the number of samples  :  ? -3",
        "Enter the number of variables:  ? 11",       "Enter the number of variables:  ? 10.5",
        "Enter the number of variables:  ? 9.5",      "Enter the number of cases:      ? 1001",
        "Enter the number of cases:      ? 1E3",      "",
    };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(screen_row_text(3 + k), rows[k]) << "row " << 3 + k;
    EXPECT_EQ(screen.cursor_row, 11);
    // The largest count the sample counter still steps through exactly is accepted.
    enter_counts("16777215\r1\r1\r");
    EXPECT_EQ(ws.sample_count, 16777215.0f);
}

}  // namespace
}  // namespace kestrune::testing
