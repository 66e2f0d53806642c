/*
 * Drives the counts' and the correlations' dialogues with scripted keys, each entry ended by a
 * carriage return, and checks what they leave behind. Both write to the globals ws and screen, so
 * the helpers clear the screen, redirect the keys, run one dialogue and drop the transcript. The
 * tests then read the prompts from the screen rows and the accepted values from ws.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/correlation_entry.h"
#include "app/run_parameters.h"
#include "app/working_storage.h"
#include "services/console/screen.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

// Runs the counts' dialogue on a clear screen with the given keys.
void enter_counts(const std::string& keys) {
    // ws is not cleared here, so a count is only proved by a test that expects a value the
    // previous run did not leave.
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
    // The prompts fill rows 3 to 5 between blank rows 2 and 6, which puts the cursor on row 7.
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
    // Refused are 16777216 (2^24), 11 and 10.5 (above 10) and 1001 (above 1000). A negative sample
    // count is taken, and 1E3 reads as 1000.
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
    // Seven entries take rows 3 to 9; the eighth string is the blank row 10.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(screen_row_text(3 + k), rows[k]) << "row " << 3 + k;
    EXPECT_EQ(screen.cursor_row, 11);
    // The largest count the sample counter still steps through exactly is accepted.
    enter_counts("16777215\r1\r1\r");
    // From 2^24 on, adding 1 to a single can round back to the same value, so a counter would
    // stand still.
    EXPECT_EQ(ws.sample_count, 16777215.0f);
}

void enter_matrix(float variable_count, const std::string& keys) {
    // Starting from fresh storage lets a test tell the elements the dialogue wrote from those it
    // left at zero.
    ws = working_storage{};
    reset_screen();
    console_redirect console(keys);
    enter_correlation_matrix(variable_count);
    console.take_transcript();
}

TEST(CorrelationEntryTest, PairsAreAskedRowByRowAndMirrored) {
    // 3.5 counts as three variables, hence three pairs. Both bounds, -1 and 1, are accepted.
    enter_matrix(3.5f, "0.5\r-1\r1\r");
    EXPECT_EQ(screen_row_text(1), "Population Correlation between X 1  and  X 2 :  ? 0.5");
    EXPECT_EQ(screen_row_text(2), "Population Correlation between X 1  and  X 3 :  ? -1");
    EXPECT_EQ(screen_row_text(3), "Population Correlation between X 2  and  X 3 :  ? 1");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ws.corr(i, i), 1.0f) << i;
    EXPECT_EQ(ws.corr(1, 2), 0.5f);
    EXPECT_EQ(ws.corr(2, 1), 0.5f);
    EXPECT_EQ(ws.corr(3, 1), -1.0f);
    EXPECT_EQ(ws.corr(3, 2), 1.0f);
    // The ones on the diagonal stop at the whole part of the count.
    EXPECT_EQ(ws.corr(4, 4), 0.0f);
}

TEST(CorrelationEntryTest, RefusalRepeatsTheTextRedoOnlyTheMark) {
    // As a single, 1.0000001 is the next value above 1 and is refused, while 1.00000001 rounds to
    // 1. The x is not a number at all.
    enter_matrix(2.0f, "1.0000001\rx\r1.00000001\r");
    EXPECT_EQ(screen_row_text(1), "Population Correlation between X 1  and  X 2 :  ? 1.0000001");
    EXPECT_EQ(screen_row_text(2), "Population Correlation between X 1  and  X 2 :  ? x");
    EXPECT_EQ(screen_row_text(4), "Redo from start");
    EXPECT_EQ(screen_row_text(5), "? 1.00000001");
    EXPECT_EQ(ws.corr(1, 2), 1.0f);
    EXPECT_EQ(ws.corr(2, 1), 1.0f);
}

// Values given in pair order leave corr as the entry of the same values does, for a fractional
// count too.
TEST(CorrelationEntryTest, StoredMatrixEqualsTheEnteredOne) {
    enter_matrix(3.5f, "0.5\r-0.25\r0.125\r");
    // The copy must be taken before ws is reset for the second way of filling it.
    const working_storage entered = ws;
    ws = working_storage{};
    const float values[] = {0.5f, -0.25f, 0.125f};
    store_correlation_matrix(3.5f, values);
    // Index 0 and the rows beyond the count are compared too, so a stray write shows.
    for (int i = 0; i <= max_variables; ++i)
        for (int j = 0; j <= max_variables; ++j)
            EXPECT_EQ(ws.corr(i, j), entered.corr(i, j)) << i << "," << j;
}

TEST(CorrelationEntryTest, FewerThanTwoVariablesAskNothing) {
    enter_matrix(1.0f, "");
    EXPECT_EQ(ws.corr(1, 1), 1.0f);
    EXPECT_EQ(screen.cursor_row, 1);
    enter_matrix(0.0f, "");
    // Here even the first diagonal element stays zero, unlike with one variable.
    EXPECT_EQ(ws.corr(1, 1), 0.0f);
    EXPECT_EQ(screen_row_text(1), "");
}

}  // namespace
}  // namespace kestrune::testing
