// The terminal histogram's bars and marks, the round ticks and labels of the figure's axes, and
// the CSV's columns, from small hand-made inputs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "summary/number_text.h"
#include "summary/render_csv.h"
#include "summary/render_svg.h"
#include "summary/render_terminal.h"

namespace kestrune::summary {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(RenderersTest, HistogramBarsScaleToTheLargestCountWithTheMarkAtTheExpectedCount) {
    statistic_summary s;
    s.name = "r1_2";
    s.has_population = true;
    statistic_figure f;
    f.bins.samples = 12;
    f.bins.has_expected = true;
    f.bins.bins = {{0.0, 0.5, 8, 6.0}, {0.5, 1.0, 4, 6.0}};
    const std::vector<std::string> ascii = lines_of(render_histogram(s, f, false));
    ASSERT_EQ(ascii.size(), 5u);  // empty line, caption, heading, two bins
    // 40 columns for the largest count; the mark of 6 of 8 at column 30 of the bar.
    const std::string first = ascii[3].substr(ascii[3].find('#'));
    EXPECT_EQ(first, std::string(30, '#') + "|" + std::string(9, '#'));
    const std::string second = ascii[4].substr(ascii[4].find('#'));
    EXPECT_EQ(second, std::string(20, '#') + std::string(10, ' ') + "|");
    EXPECT_EQ(ascii[3].substr(0, 37), "      0.0       0.5       8       6.0");

    const std::vector<std::string> unicode = lines_of(render_histogram(s, f, true));
    EXPECT_NE(unicode[4].find("████████████████████          ┃"), std::string::npos) << unicode[4];
}

TEST(RenderersTest, PartialCellsUseEighthBlocks) {
    statistic_summary s;
    s.name = "mean1";
    statistic_figure f;
    f.bins.samples = 81;
    f.bins.bins = {{0, 1, 80, 0}, {1, 2, 1, 0}};  // 1/80 of 40 columns: half a column
    const std::vector<std::string> lines = lines_of(render_histogram(s, f, true));
    EXPECT_EQ(lines[4].substr(lines[4].size() - 3), "▌");
    EXPECT_NE(lines[1].find("█ samples per bin"), std::string::npos);
}

TEST(RenderersTest, AxisTicksAreRoundAndInsideTheRange) {
    struct tick_case {
        double low, high;
        std::vector<double> ticks;
    };
    const tick_case cases[] = {
        {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {-0.35, 0.9, {-0.25, 0, 0.25, 0.5, 0.75}},
        {0.5, 1.6, {0.6, 0.8, 1.0, 1.2, 1.4, 1.6}},
        {0, 2.63, {0, 0.5, 1, 1.5, 2, 2.5}},
        {1, 1, {}},
    };
    for (const tick_case& c : cases) {
        const std::vector<double> ticks = axis_ticks(c.low, c.high, 5);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " " << c.high;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
    }
    EXPECT_EQ(decimals_for_step(0.05), 2);
    EXPECT_EQ(decimals_for_step(0.025), 3);
    EXPECT_EQ(decimals_for_step(5), 0);
    EXPECT_EQ(decimals_for_step(0.0002), 4);
}

TEST(RenderersTest, CsvNamesEveryColumnAndWritesShortestSingles) {
    sample_table t;
    run_info run;
    run.variable_count = 2;
    run.case_count = 20;
    run.samples_found = 2;
    t.runs = {run, run};
    t.kept_run = 1;
    t.columns = {
        {0.1f, -0.2f}, {0.5f, 0.25f}, {1.0f, 0.9618266f}, {1.5e-7f, 2.0f}, {0.5337991f, -1.0f}};
    std::ostringstream out;
    render_csv(t, out);
    EXPECT_EQ(out.str(),
              "run,sample,n,mean1,mean2,sd1,sd2,r1_2\n"
              "2,1,20,0.1,0.5,1,1.5e-07,0.5337991\n"
              "2,2,20,-0.2,0.25,0.9618266,2,-1\n");
}

}  // namespace
}  // namespace kestrune::summary
