// The terminal histogram's bars and marks, the round ticks and labels of the figure's axes, and
// the CSV's columns, from small hand-made inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "summary/number_text.h"
#include "summary/render_csv.h"
#include "summary/render_overview.h"
#include "summary/render_svg.h"
#include "summary/render_terminal.h"
#include "summary/render_triangle.h"
#include "summary/svg_panel.h"
#include "summary/svg_plot.h"
#include "tests/summary/one_run_table.h"

namespace kestrune::summary {
namespace {

// Splits on newlines and keeps empty lines, so the fixed indices used below count the blank and
// heading lines too. A newline at the very end of the text adds no further empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The character positions (not bytes) where the words of a line end.
std::vector<std::size_t> word_ends(const std::string& line) {
    std::vector<std::size_t> ends;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A UTF-8 continuation byte has the form 10xxxxxx and belongs to the character before it,
        // so it takes no column. "±0.011" is 7 bytes but 6 columns, and counted in bytes every
        // later end on that line would sit one too far right.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        const bool last = i + 1 == line.size() || line[i + 1] == ' ';
        const bool continued =
            i + 1 < line.size() && (static_cast<unsigned char>(line[i + 1]) & 0xC0) == 0x80;
        // Positions are zero-based and name the last character of the word, not the column after
        // it: "ab c" gives 1 and 3.
        if (line[i] != ' ' && last && !continued) ends.push_back(column);
        ++column;
    }
    return ends;
}

// Bins of 8 and 4 samples give bars of 40 and 20 columns, since the larger count fills the width.
// Both expect 6 samples, so the mark stands at 6 / 8 * 40 = 30 in both rows: inside the first bar
// and past the end of the second.
TEST(RenderersTest, HistogramBarsScaleToTheLargestCountWithTheMarkAtTheExpectedCount) {
    statistic_summary s;
    s.name = "r1_2";
    s.has_population = true;
    statistic_figure f;
    f.bins.samples = 12;
    f.bins.decimals = 1;
    f.bins.has_expected = true;
    f.bins.bins = {{0.0, 0.5, 8, 6.0}, {0.5, 1.0, 4, 6.0}};
    const std::vector<std::string> ascii = lines_of(render_histogram(s, f, false));
    ASSERT_EQ(ascii.size(), 5u);  // empty line, caption, heading, two bins
    // 40 columns for the largest count; the mark of 6 of 8 at column 30 of the bar.
    const std::string first = ascii[3].substr(ascii[3].find('#'));
    // The mark takes the place of a bar cell and does not push the rest along: 30 + 1 + 9 is still
    // 40 columns.
    EXPECT_EQ(first, std::string(30, '#') + "|" + std::string(9, '#'));
    const std::string second = ascii[4].substr(ascii[4].find('#'));
    // The bar ends at 20, so ten blanks carry the line on to the mark at column 30.
    EXPECT_EQ(second, std::string(20, '#') + std::string(10, ' ') + "|");
    // The text before the bar is the bin's two edges, its count and its expected count,
    // right-aligned in 9, 10, 8 and 10 characters. The single decimal of the edges agrees with the
    // bins' decimals.
    EXPECT_EQ(ascii[3].substr(0, 37), "      0.0       0.5       8       6.0");

    // Index 4 is again the second bin, with the same 20 cells, 10 blanks and mark, now in block
    // characters.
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
    // Half a column is four eighths, drawn as the left half block. That character is 3 bytes in
    // UTF-8, hence the 3, and the check also shows that nothing, not even padding, follows the
    // bar.
    EXPECT_EQ(lines[4].substr(lines[4].size() - 3), "▌");
    EXPECT_NE(lines[1].find("█ samples per bin"), std::string::npos);
}

// The samples the z view leaves out: r = -1 or 1, and an r above 1 by single rounding is said
// to be one (the note once had them all at -1 or 1).
TEST(RenderersTest, FisherViewSaysWhichSamplesItLeavesOut) {
    statistic_summary s;
    s.name = "r1_2";
    statistic_figure f;
    f.bins.samples = 10;
    f.bins.fisher_z = true;
    f.bins.decimals = 1;
    f.bins.bins = {{0.0, 0.5, 7, 0}};
    // The 7 samples in the bin and these 3 make up the 10 of the histogram.
    f.bins.outside = 3;
    const std::string at_one = render_histogram(s, f, false);
    EXPECT_NE(at_one.find("3 of the samples have r = -1 or 1, which has no z"), std::string::npos)
        << at_one;
    // The samples beyond 1 are counted among those outside, not added to them: the total stays at
    // 3 and the note says that 1 of these lies above 1.
    f.bins.beyond = 1;
    const std::string beyond = render_histogram(s, f, false);
    EXPECT_NE(beyond.find("3 of the samples have |r| >= 1, which has no z (1 of them above 1"),
              std::string::npos)
        << beyond;
    // The text is rendered without Unicode here, so the byte length is taken as the width on an
    // 80-column terminal.
    for (const std::string& line : lines_of(beyond))
        EXPECT_LE(line.size(), 80u) << line;
}

// The 5 passed to axis_ticks is a number to aim for, not a limit: 0 to 1 gets six ticks at a step
// of 0.2. Ticks are multiples of the step, so -0.35 to 0.9 starts at -0.25, and an end of the
// range that is itself a multiple is kept, as 1.6 is. A range without width gives no ticks.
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
        // Stops at a different count, because the loop below indexes the expected ticks by the
        // positions of the returned ones.
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " " << c.high;
        // Multiples of 0.2 have no exact double, so the ticks are compared with a tolerance.
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
    }
    // The decimals must be enough to write the step itself: 0.025 needs 3, as with 2 its labels
    // would be rounded to values where no tick stands.
    EXPECT_EQ(decimals_for_step(0.05), 2);
    EXPECT_EQ(decimals_for_step(0.025), 3);
    EXPECT_EQ(decimals_for_step(5), 0);
    EXPECT_EQ(decimals_for_step(0.0002), 4);
}

TEST(RenderersTest, NumbersAreShownAsGivenAndKeepTheirDigits) {
    struct text_case {
        double value;
        const char* text;
    };
    // Population values as they were given: a --corr list is read into doubles, an answers file
    // into singles.
    for (const text_case c : {text_case{0.99995, "0.99995"},
                              {0.12345, "0.12345"},
                              {static_cast<double>(0.99995f), "0.99995"},
                              {static_cast<double>(-0.3f), "-0.3"},
                              {0, "0"},
                              {1, "1"},
                              {-0.0, "0"}}) {
        // A single widened to double carries digits nobody gave: 0.99995f becomes about
        // 0.99994999. The text must come out as the short decimal for both kinds of input, and a
        // negative zero loses its sign.
        EXPECT_EQ(given_value_text(c.value), c.text) << c.value;
    }
    // Figures in a column of 11: 7 decimals, 5 significant digits where those show fewer.
    for (const text_case c : {text_case{0.1794673, "  0.1794673"},
                              {0.00419, "  0.0041900"},
                              {0.0002690531, " 0.00026905"},
                              {0.0000269053, " 2.6905e-05"},
                              {0, "  0.0000000"}}) {
        // At 7 decimals 0.00419 still shows five significant digits, 41900, but 0.0002690531 would
        // show only four, 2691, so it gets an eighth decimal. The next smaller value changes to an
        // exponent, while zero keeps the plain 7 decimals. Each text fills the 11 characters, so
        // the columns stay aligned.
        EXPECT_EQ(figure_or_dash(true, c.value, 11), c.text) << c.value;
    }
    // Rounded to 7 decimals, -1e-9 would print as a zero with a minus sign; the sign must go. The
    // next line shows that a real negative figure keeps its sign.
    EXPECT_EQ(number_or_dash(true, -1e-9, "%*.7f", 12), "   0.0000000");
    EXPECT_EQ(number_or_dash(true, -0.5, "%*.7f", 12), "  -0.5000000");
    // With the flag false the value 1 is ignored and the dash is right-aligned in the given width.
    EXPECT_EQ(figure_or_dash(false, 1, 4), "   -");
    EXPECT_EQ(count_text(1, "sample"), "1 sample");
    EXPECT_EQ(count_text(0, "sample"), "0 samples");
}

TEST(RenderersTest, TableExplainsEachKindOfDashOnce) {
    const sample_table t = table_of_one_run(2, 3, 2);
    summary_result result;
    for (const char* name : {"r1_2", "r1_3"}) {
        statistic_summary s;
        s.name = name;
        s.samples = 2;
        s.has_population = true;
        s.population = 0.5;
        // Both rows lack their coverage for the same reason, which is what could make the note
        // appear twice.
        s.coverage_missing = missing_figure::fisher_needs_four;
        result.statistics.push_back(s);
    }
    // Only the second row gets this further reason, so the table has two different notes to give.
    result.statistics[1].theory_missing = missing_figure::rho_at_one;
    const std::string text = render_summary_table("stats.out", t, result, false);
    const std::size_t fisher = text.find("-: no Fisher-z interval at n <= 3");
    ASSERT_NE(fisher, std::string::npos) << text;
    // Searching from one character past the first match finds a second copy if there is one.
    EXPECT_EQ(text.find("-: no Fisher-z interval", fisher + 1), std::string::npos) << text;
    EXPECT_NE(text.find("-: at a population correlation of -1 or 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("not known"), std::string::npos) << text;
}

// The figures fit together: with 400 samples the error of the mean is 0.2236 / 20 = 0.01118, and
// that of the coverage is the root of 0.95 * 0.05 / 400, or 0.0109. The mean 0.1 is about 9 errors
// from 0 and the coverage 0.90 about 4.6 from 0.95.
TEST(RenderersTest, TableShowsMonteCarloErrorsUnderTheirFiguresAndMarksTheFarOnes) {
    const sample_table t = table_of_one_run(1, 20, 400);
    summary_result result;
    statistic_summary s;
    s.name = "mean1";
    s.samples = 400;
    s.has_population = s.has_theory = s.has_coverage = s.has_exact_coverage = true;
    s.observed_mean = 0.1;
    s.observed_sd = 0.2236;
    s.theory.sd = 0.2236068;
    s.coverage = 0.9;
    s.exact_coverage = 0.95;
    s.mean_error = 0.0111803;
    s.sd_error = 0.0079;
    s.coverage_error = 0.0108972;
    // The flags are set by hand to agree with those distances. The sd is left unflagged and must
    // show no star.
    s.mean_off = s.coverage_off = true;
    result.statistics = {s};
    for (bool unicode : {false, true}) {
        const std::vector<std::string> lines =
            lines_of(render_summary_table("stats.out", t, result, unicode));
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[5],
                  "mean1          0  0.1000000*  0.2236000   0.0000000  0.2236068   90.0*  95.0 %");
        // Each error ends in the column where its figure ends: mean, sd, coverage seen.
        std::string unmarked = lines[5];
        // Each star becomes a blank, not nothing, so that the figures keep their columns and a
        // word ends at its last digit.
        std::replace(unmarked.begin(), unmarked.end(), '*', ' ');
        const std::vector<std::size_t> figures = word_ends(unmarked);
        // Counting from 0, words 2, 3 and 6 are the observed mean, the observed sd and the
        // coverage seen; 0 is the name and 1 the population value. Comparing whole lists also
        // shows that the error line has no fourth word.
        EXPECT_EQ(word_ends(lines[6]),
                  (std::vector<std::size_t>{figures[2], figures[3], figures[6]}));
        EXPECT_NE(lines[6].find(unicode ? "±0.011" : "+-0.011"), std::string::npos) << lines[6];
        EXPECT_NE(lines[6].find("0.0079"), std::string::npos) << lines[6];
        // The coverage is shown in percent, and so is its error: 0.0108972 becomes 1.1.
        EXPECT_NE(lines[6].find("1.1"), std::string::npos) << lines[6];
        const std::string text = render_summary_table("stats.out", t, result, unicode);
        EXPECT_NE(text.find("*: more than 3 of them from the exact figure"), std::string::npos);
    }
}

TEST(RenderersTest, KolmogorovLineSaysWhichDistributionAndWarnsOfFewSamples) {
    statistic_summary s;
    s.name = "r1_2";
    statistic_figure f;
    f.bins.samples = 10;
    f.bins.bins = {{0.0, 0.5, 10, 0}};
    f.has_fit = true;
    // The second number is p, and the last says that p comes from the exact distribution.
    f.fit = {0.274, 0.372, true};
    const std::string few = render_histogram(s, f, false);
    EXPECT_NE(few.find("p from the exact distribution of D for 10 samples"), std::string::npos);
    EXPECT_NE(few.find("little power"), std::string::npos) << few;
    // The sample count and the exact flag change together, giving the opposite case: the limiting
    // distribution is named and the warning is gone.
    f.bins.samples = 100000;
    f.fit.exact = false;
    const std::string many = render_histogram(s, f, false);
    EXPECT_NE(many.find("p from the limiting distribution of D"), std::string::npos) << many;
    EXPECT_EQ(many.find("little power"), std::string::npos);
}

TEST(RenderersTest, FigureAtSmallNKeepsTheSamplesInView) {
    // Twice the tallest bar at most, and some room above the tallest thing drawn.
    EXPECT_DOUBLE_EQ(density_axis_top(2, 300), 4 * 1.08);
    // A curve peak of 3 lies below twice the bar, 4, so the peak itself sets the top. In the line
    // above, 300 is cut to 4.
    EXPECT_DOUBLE_EQ(density_axis_top(2, 3), 3 * 1.08);
    // Without a bar the cap does not apply, or the axis would have no height.
    EXPECT_DOUBLE_EQ(density_axis_top(0, 3), 3 * 1.08);
    // A one-panel figure's legend in lines that fit it, no item cut.
    for (double width : {360.0, 1080.0}) {
        // The three items have 71 characters, 426 px at 6 px each. That is too much for the 344 px
        // left of a width of 360, so the narrow figure needs several lines.
        const std::vector<std::string> lines = legend_lines(
            {"bars: the samples (density scale)", "curve: exact density", "dashed: population"},
            width, 6.0);
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(static_cast<double>(line.size()) * 6.0, width - 16) << line;
            all += line + "\n";
        }
        // The lines were joined with newlines, so an item broken across two of them would not be
        // found.
        EXPECT_NE(all.find("dashed: population"), std::string::npos);
    }
    // At n = 3 the density of r is infinite at 1: the curve stays above the axis, and short of 1.
    statistic_summary s;
    s.id = {statistic_kind::correlation, 1, 2};
    s.name = "r1_2";
    s.has_population = true;
    s.population = 0.999;
    s.has_theory = true;
    s.theory = make_exact_distribution(statistic_kind::correlation, 3, 0.999);
    summary_result result;
    result.statistics = {s};
    statistic_figure f;
    f.bins.samples = 500;
    f.bins.has_expected = true;
    // The counts add up to the 500 samples. The middle bar has a density of 488 / 500 / 0.02 =
    // 48.8, while the last bin holds 3 samples from 1 upwards, where the law expects none.
    f.bins.bins = {{0.96, 0.98, 9, 7.9}, {0.98, 1.0, 488, 487.8}, {1.0, 1.02, 3, 0}};
    result.figures = {f};
    run_info run;
    run.case_count = 3;
    const std::string svg = render_svg("stats.out", run, result);
    const std::size_t start = svg.find("points=\"");
    ASSERT_NE(start, std::string::npos);
    // The 8 is the length of the searched text with its quote; what is read runs up to the closing
    // quote.
    std::istringstream points(svg.substr(start + 8, svg.find('"', start + 8) - start - 8));
    // The plot area's bottom, from its clip rectangle.
    double clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<clipPath"),
                          "<clipPath id=\"plot0\"><rect x=\"%lf\" y=\"%lf\" width=\"%lf\" "
                          "height=\"%lf\"",
                          &clip_x, &clip_y, &clip_width, &clip_height),
              4);
    // In SVG y grows downwards, so the bottom of the area is its largest y and a point above the
    // axis has a smaller one.
    const double baseline = clip_y + clip_height;
    int count = 0;
    for (std::string point; points >> point; ++count) {
        const double y = std::stod(point.substr(point.find(',') + 1));
        EXPECT_LT(y, baseline - 0.01) << point;
    }
    // Without this an empty list of points would pass, as the loop would check nothing.
    EXPECT_GT(count, 10);
}

TEST(RenderersTest, CorrelationsOfManyVariablesGetAnOverviewAndATriangle) {
    // The 6 pairs of 4 variables; (2, 4) fails its test and its coverage.
    summary_result result;
    for (int i = 1; i <= 4; ++i) {
        for (int j = i + 1; j <= 4; ++j) {
            statistic_summary s;
            s.id = {statistic_kind::correlation, i, j};
            s.name = statistic_name(s.id);
            s.has_population = s.has_coverage = s.has_exact_coverage = true;
            s.population = 0.5;
            // One pair alone differs, so a mark in any other cell, or a transposed table, shows up
            // in the lines below.
            s.coverage = i == 2 && j == 4 ? 0.80 : 0.95;
            s.coverage_off = i == 2 && j == 4;
            s.exact_coverage = 0.9497;
            statistic_figure f;
            // Taken before the push_back, the size is the index this statistic is about to get, so
            // the figure points to its own statistic.
            f.column = result.statistics.size();
            f.bins.samples = 100;
            f.bins.bins = {{0.0, 0.5, 40, 0}, {0.5, 1.0, 60, 0}};
            f.has_fit = true;
            f.fit = {0.05, i == 2 && j == 4 ? 0.0004 : 0.5, true};
            result.statistics.push_back(s);
            result.figures.push_back(f);
        }
    }
    ASSERT_TRUE(overview_fits(result));
    ASSERT_TRUE(triangle_fits(result));
    const std::vector<std::string> lines = lines_of(render_correlation_overview(result));
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[3], "        2      3      4");
    EXPECT_EQ(lines[4], "  1 0.500  0.500  0.500");
    // Row 2 starts under column 3, because only pairs with i < j exist. The p of 0.0004 is too
    // small for three decimals and is shown as a bound, with its mark.
    EXPECT_EQ(lines[5], "  2        0.500  <.001*");
    // By chance 6 * 0.05 = 0.3 pairs fall below 0.05, with a spread of sqrt(6 * 0.05 * 0.95) =
    // 0.53.
    EXPECT_EQ(lines[7],
              "p < 0.05 for 1 of 6 pairs; chance alone gives 0.3 of them, give or take 0.5.");
    EXPECT_EQ(lines[11], "  2         95.0   80.0*");
    // Both ends of the exact range are 95.0 because every pair has 0.9497.
    EXPECT_EQ(lines[13], "coverage from 80.0 to 95.0 % (exact 95.0 to 95.0 %); 1 of 6 marked.");
    const std::string svg = render_triangle_svg("stats.out", result);
    EXPECT_NE(svg.find(">r3_4</text>"), std::string::npos);
    // Every text is large enough for a projector (the labels were once 8 to 10 px).
    std::size_t texts = 0;
    // The 11 skips the searched text up to the number, and atof stops at the closing quote.
    for (std::size_t at = svg.find("font-size=\""); at != std::string::npos;
         at = svg.find("font-size=\"", at + 1), ++texts)
        EXPECT_GE(std::atof(svg.c_str() + at + 11), 13.0) << svg.substr(at, 60);
    EXPECT_GT(texts, 10u);
    // Three variables stay small multiples.
    result.figures.resize(3);
    // Cut to the same length as the figures, since the two lists run in parallel. Left are r1_2,
    // r1_3 and r1_4, as many correlations as three variables have.
    result.statistics.resize(3);
    EXPECT_FALSE(triangle_fits(result));
    EXPECT_FALSE(overview_fits(result));
}

TEST(RenderersTest, CsvNamesEveryColumnAndWritesShortestSingles) {
    sample_table t;
    run_info run;
    run.variable_count = 2;
    run.case_count = 20;
    run.samples_found = 2;
    t.runs = {run, run};
    // The index counts from 0 but the CSV's run column from 1, so the rows below begin with 2.
    t.kept_run = 1;
    // The values are stored by statistic, means, then sds, then the correlation, and written by
    // sample: the first row takes the first value of each column.
    t.columns = {
        {0.1f, -0.2f}, {0.5f, 0.25f}, {1.0f, 0.9618266f}, {1.5e-7f, 2.0f}, {0.5337991f, -1.0f}};
    std::ostringstream out;
    render_csv(t, out);
    // Singles get the fewest digits that still identify them, so 0.1f is 0.1 and not 0.100000001,
    // and whole numbers have no decimal point.
    EXPECT_EQ(out.str(),
              "run,sample,n,mean1,mean2,sd1,sd2,r1_2\n"
              "2,1,20,0.1,0.5,1,1.5e-07,0.5337991\n"
              "2,2,20,-0.2,0.25,0.9618266,2,-1\n");
}

}  // namespace
}  // namespace kestrune::summary
