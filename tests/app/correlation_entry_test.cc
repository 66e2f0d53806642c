// The correlations' dialogue on the screen model: one prompt per pair, row by row, the matrix
// mirrored with ones on its diagonal, and a correlation outside [-1, 1] asked again.
#include "app/correlation_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "app/working_storage.h"
#include "services/console/screen.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

// Runs the correlations' dialogue for the given count on a clear screen with the given keys.
void enter_matrix(float variable_count, const std::string& keys) {
    ws = working_storage{};
    reset_screen();
    console_redirect console(keys);
    enter_correlation_matrix(variable_count);
    console.take_transcript();
}

TEST(CorrelationEntryTest, PairsAreAskedRowByRowAndMirrored) {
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
    EXPECT_EQ(ws.corr(4, 4), 0.0f);
}

TEST(CorrelationEntryTest, RefusalRepeatsTheTextRedoOnlyTheMark) {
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
    const working_storage entered = ws;
    ws = working_storage{};
    const float values[] = {0.5f, -0.25f, 0.125f};
    store_correlation_matrix(3.5f, values);
    for (int i = 0; i <= max_variables; ++i)
        for (int j = 0; j <= max_variables; ++j)
            EXPECT_EQ(ws.corr(i, j), entered.corr(i, j)) << i << "," << j;
}

TEST(CorrelationEntryTest, FewerThanTwoVariablesAskNothing) {
    enter_matrix(1.0f, "");
    EXPECT_EQ(ws.corr(1, 1), 1.0f);
    EXPECT_EQ(screen.cursor_row, 1);
    enter_matrix(0.0f, "");
    EXPECT_EQ(ws.corr(1, 1), 0.0f);
    EXPECT_EQ(screen_row_text(1), "");
}

}  // namespace
}  // namespace kestrune::testing
