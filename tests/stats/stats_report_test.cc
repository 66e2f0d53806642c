/*
 * Checks the text block that append_stats_report adds to stats.out, down to each blank and line
 * end. The fixture sets ws to known values and enters a fresh directory; a test then calls the
 * report, which takes means, deviations and correlations from ws and the counts from its
 * arguments, and reads the file back. The file layout differs from the screen's in spacing and
 * decimals, so the expected texts of the two are not interchangeable.
 */
#include "stats/stats_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/working_storage.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

const std::string stars(55, '*');

// Runs each test in a fresh temporary directory, where stats.out is written.
class StatsReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ws is shared by the whole process, so values set by an earlier test would otherwise show
        // up here.
        ws = working_storage{};
        // Values whose texts are known exactly: 0.5, -0.25, 1, 0.5 and -1.
        ws.mean(1) = 0.5f;
        ws.mean(2) = -0.25f;
        ws.sd(1) = 1.0f;
        ws.sd(2) = 0.5f;
        ws.r(1, 2) = -1.0f;
    }

    std::string stats_out() const { return read_file(directory_.file("stats.out")); }

    entered_temporary_directory directory_;
};

TEST_F(StatsReportTest, BlockForTwoVariables) {
    append_stats_report(1.0f, 3.0f, 2.0f, 100.0f);
    // Means and correlations have a field of nine characters: -.2500000 fits by dropping its
    // leading zero, while -1.0000000 needs ten and is written whole behind a percent sign.
    // Deviations are in free format, with a blank after the number.
    EXPECT_EQ(stats_out(),
              "Sample  1  of  3 \r\n"
              "Sample Size =  100 \r\n"
              "\r\n"
              "Mean X 1  = 0.5000000\r\n"
              "Mean X 2  = -.2500000\r\n"
              "\r\n"
              "Standard Deviation X 1  =  1 \r\n"
              "Standard Deviation X 2  =  .5 \r\n"
              "\r\n"
              "r X 1 X 2  = %-1.0000000\r\n"
              "\r\n" +
                  stars + "\r\n\r\n");
}

TEST_F(StatsReportTest, OneVariableLeavesTheCorrelationGroupEmpty) {
    append_stats_report(2.0f, 2.5f, 1.0f, 5.0f);
    // The blank line that closes a group is written even when the group is empty, so two blank
    // lines stand before the stars.
    EXPECT_EQ(stats_out(),
              "Sample  2  of  2.5 \r\n"
              "Sample Size =  5 \r\n"
              "\r\n"
              "Mean X 1  = 0.5000000\r\n"
              "\r\n"
              "Standard Deviation X 1  =  1 \r\n"
              "\r\n"
              "\r\n" +
                  stars + "\r\n\r\n");
}

TEST_F(StatsReportTest, NoVariablesAndBlocksAppendAfterEarlierText) {
    write_file(directory_.file("stats.out"), "earlier run\r\n");
    append_stats_report(1.0f, 2.0f, 0.0f, 10.0f);
    append_stats_report(2.0f, 2.0f, -1.0f, 10.0f);
    // Four blank lines: one after the heading and one for each of the three empty groups. A count
    // of -1 gives the same block as 0.
    const std::string block_tail = "\r\n\r\n\r\n\r\n" + stars + "\r\n\r\n";
    EXPECT_EQ(stats_out(),
              "earlier run\r\n"
              "Sample  1  of  2 \r\nSample Size =  10 \r\n" +
                  block_tail + "Sample  2  of  2 \r\nSample Size =  10 \r\n" + block_tail);
}

TEST_F(StatsReportTest, TenVariablesGiveSeventyThreeLinesInPairOrder) {
    for (int i = 1; i <= 10; ++i) {
        // Sixteenths are exact in seven decimals, and the value names the first variable of the
        // pair.
        for (int j = i + 1; j <= 10; ++j)
            ws.r(i, j) = static_cast<float>(i) / 16.0f;
    }
    append_stats_report(1.0f, 1.0f, 10.0f, 1000.0f);
    const std::string text = stats_out();
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    // 2 heading lines, 10 means, 10 deviations, 45 pairs, the stars and 5 blank lines make 73.
    EXPECT_EQ(lines, 73u);
    const std::size_t first = text.find("r X 1 X 2  = 0.0625000\r\n");
    const std::size_t last_of_1 = text.find("r X 1 X 10  = 0.0625000\r\n");
    const std::size_t first_of_2 = text.find("r X 2 X 3  = 0.1250000\r\n");
    const std::size_t last = text.find("r X 9 X 10  = 0.5625000\r\n");
    // npos is the largest value, so a missing middle line fails a comparison below. A missing last
    // line would pass as the latest one, so it has to be ruled out here.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last_of_1);
    EXPECT_LT(last_of_1, first_of_2);
    EXPECT_LT(first_of_2, last);
}

}  // namespace
}  // namespace kestrune::testing
