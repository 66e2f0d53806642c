// The lesson page's C++ side: its numbers after the first samples agree with the table's at the
// last, its histograms count as the terminal's, its texts stay inert in the page, and
// kestrune-summary --html writes the page through the same checks as every output. What the
// page shows in a browser is tests/browser's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "summary/histogram.h"
#include "summary/json_text.h"
#include "summary/lesson_data.h"
#include "summary/render_lesson.h"
#include "summary/sample_fold.h"
#include "tests/summary/one_run_table.h"
#include "tests/support/run_process.h"

namespace kestrune::summary {
namespace {

// 250 samples of 10 cases, two variables, rho 0.5: values from a fixed sequence, some on the
// printed edges of the bins (0.7f lies below the double 0.7), and an r of 1, which has no z.
sample_table lesson_table() {
    sample_table t = table_of_one_run(2, 10, 250);
    t.columns.assign(5, {});
    unsigned state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>(state >> 8 & 0xFFFF) / 65536.0;
    };
    for (int s = 0; s < 250; ++s) {
        const double u = next();
        t.columns[0].push_back(static_cast<float>((u - 0.5) * 1.4));
        t.columns[1].push_back(s % 7 == 0 ? 0.7f : static_cast<float>((next() - 0.5) * 1.2));
        t.columns[2].push_back(static_cast<float>(0.6 + 0.8 * next()));
        t.columns[3].push_back(static_cast<float>(0.55 + 0.9 * next()));
        t.columns[4].push_back(s == 17      ? 1.0f
                               : s % 9 == 0 ? 0.5f
                                            : static_cast<float>(next() * 1.6 - 0.6));
    }
    fold_columns(t, {0.5});
    return t;
}

TEST(LessonPageTest, CheckpointsGoByOnesTensAndHundredsToTheLastSample) {
    const std::vector<std::size_t> ones = {1, 2, 3, 4, 5};
    EXPECT_EQ(lesson_checkpoints(0), std::vector<std::size_t>{});
    EXPECT_EQ(lesson_checkpoints(1), std::vector<std::size_t>{1});
    EXPECT_EQ(lesson_checkpoints(5), ones);
    EXPECT_EQ(lesson_checkpoints(25),
              (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 25}));
    const std::vector<std::size_t> thousand = lesson_checkpoints(1000);
    EXPECT_EQ(thousand.size(), 28u);
    EXPECT_EQ(thousand[26], 900u);
    EXPECT_EQ(thousand.back(), 1000u);
}

// bin_of is how the page counts the first samples; over all of them it gives the terminal's
// histogram, on r, on z (where an r of 1 has no bin) and for the two points of r at n = 2.
TEST(LessonPageTest, EveryValueFallsInTheBinItsHistogramCountsItIn) {
    const sample_table t = lesson_table();
    const exact_distribution two_point =
        make_exact_distribution(statistic_kind::correlation, 2, 0.5);
    const std::vector<float> signs = {-1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
    const histogram cases[] = {
        make_histogram(t.columns[1], nullptr),
        make_histogram(t.columns[4], nullptr),
        make_z_histogram(t.columns[4], nullptr),
        make_histogram(signs, &two_point),
    };
    const std::vector<float>* values[] = {&t.columns[1], &t.columns[4], &t.columns[4], &signs};
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        std::vector<std::size_t> counts(cases[c].bins.size() + 1, 0);
        for (float v : *values[c])
            ++counts[bin_of(cases[c], v)];
        for (std::size_t b = 0; b < cases[c].bins.size(); ++b)
            EXPECT_EQ(counts[b], cases[c].bins[b].count) << "case " << c << " bin " << b;
        EXPECT_EQ(counts.back(), cases[c].outside) << "case " << c;
    }
}

// The figures after the last checkpoint are the table's to the bit, the counts are the
// histogram's, and at every checkpoint the counts and the intervals are those of the samples
// so far.
TEST(LessonPageTest, TheFiguresAfterTheLastSampleAreTheTablesAndEachCheckpointCountsItsSamples) {
    const sample_table t = lesson_table();
    const lesson_run run = make_lesson_run("stats.out", t, 1, {0.5});
    ASSERT_EQ(run.statistics.size(), 5u);
    EXPECT_EQ(run.heading,
              "stats.out: run 1 of 1, from line 1\n250 of 250 samples of 10 cases, "
              "2 variables");
    for (std::size_t k = 0; k < run.statistics.size(); ++k) {
        const lesson_statistic& l = run.statistics[k];
        const statistic_summary& all = l.summary;
        const statistic_summary& last = l.running.back();
        ASSERT_EQ(l.running.size(), run.checkpoints.size());
        EXPECT_EQ(last.samples, all.samples) << all.name;
        EXPECT_EQ(last.observed_mean, all.observed_mean) << all.name;
        EXPECT_EQ(last.observed_sd, all.observed_sd) << all.name;
        EXPECT_EQ(last.mean_error, all.mean_error) << all.name;
        EXPECT_EQ(last.sd_error, all.sd_error) << all.name;
        EXPECT_EQ(last.coverage, all.coverage) << all.name;
        EXPECT_EQ(last.sd_off, all.sd_off) << all.name;
        EXPECT_EQ(last.has_sd_range, all.has_sd_range) << all.name;
        EXPECT_EQ(l.covered.back(), t.moments[k].covered) << all.name;
        ASSERT_NE(l.interval, nullptr) << all.name;
        for (const lesson_scale* scale : {&l.own, l.has_z ? &l.z : nullptr}) {
            if (!scale) continue;
            for (std::size_t b = 0; b < scale->bins.bins.size(); ++b)
                EXPECT_EQ(scale->counts.back()[b], scale->bins.bins[b].count) << all.name;
            for (std::size_t c = 0; c < run.checkpoints.size(); ++c) {
                std::size_t total = scale->outside.empty() ? 0 : scale->outside[c];
                for (std::size_t n : scale->counts[c])
                    total += n;
                EXPECT_EQ(total, run.checkpoints[c]) << all.name << " at " << c;
            }
        }
        for (std::size_t c = 0; c < run.checkpoints.size(); ++c) {
            const auto held = std::count(
                l.covers.begin(), l.covers.begin() + static_cast<long>(run.checkpoints[c]), '1');
            EXPECT_EQ(static_cast<std::size_t>(held), l.covered[c]) << all.name;
        }
        // A sample's interval holds the population value where its ends say so.
        for (std::size_t s = 0; s < l.covers.size(); ++s) {
            const double low = l.own.low[s], high = l.own.high[s];
            if (std::isnan(low)) {
                EXPECT_EQ(l.covers[s], '0') << all.name << " sample " << s;
                continue;
            }
            if (std::min(std::fabs(low - all.population), std::fabs(high - all.population)) < 1e-9)
                continue;
            EXPECT_EQ(l.covers[s] == '1', low <= all.population && all.population <= high)
                << all.name << " sample " << s;
        }
    }
    const lesson_statistic& r = run.statistics[4];
    ASSERT_TRUE(r.has_z);
    EXPECT_EQ(r.z.outside.back(), 1u);  // the r of 1
    EXPECT_TRUE(std::isnan(r.z.value[17]));
    EXPECT_TRUE(r.has_fit);
    EXPECT_FALSE(r.own.curve.empty());
}

TEST(LessonPageTest, TextsFromOutsideStayInertInThePage) {
    struct escape_case {
        std::string text;
        std::string json;
    };
    const escape_case cases[] = {
        {"stats.out", "\"stats.out\""},
        {"<script>alert(1)</script>.out",
         "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e.out\""},
        {"<!-- a & b -->", "\"\\u003c!-- a \\u0026 b --\\u003e\""},
        {"\"quoted\" \\ back", "\"\\\"quoted\\\" \\\\ back\""},
        {"tab\tline\r\n", "\"tab\\u0009line\\u000d\\u000a\""},
        {"\u2028\u2029 end", "\"\\u2028\\u2029 end\""},
        {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},  // UTF-8 kept
        {"bad \xff \xc3 \xed\xa0\x80 \xc0\xaf",
         "\"bad \\ufffd \\ufffd \\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\""},
    };
    for (const escape_case& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
    EXPECT_EQ(json_number(0.1), "0.1");
    EXPECT_EQ(json_number(std::nan("")), "null");
    EXPECT_EQ(json_number(-INFINITY), "null");
    EXPECT_EQ(json_single(0.5337991f), "0.5337991");

    lesson page;
    page.file = "<script>alert(1)</script>.out";
    page.runs.push_back(make_lesson_run(page.file, lesson_table(), 1, {0.5}));
    page.first_statistic = "r1_2";
    const std::string html = render_lesson_page(page);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    // The page's own two scripts, and nothing else that opens or closes one.
    std::size_t scripts = 0;
    for (std::size_t at = html.find("</script"); at != std::string::npos;
         at = html.find("</script", at + 1))
        ++scripts;
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(html.find("@lesson"), std::string::npos);
    EXPECT_NE(html.find("\"firstStatistic\":\"r1_2\""), std::string::npos);
}

// --html writes through the summary's one writer: refused over the input or another output,
// alone among the outputs, and written whole.
TEST(LessonPageTest, HtmlIsWrittenWholeAndNeverOverTheInput) {
    using namespace kestrune::testing;
    temporary_directory dir;
    const std::string three =
        std::string(KESTRUNE_SOURCE_DIR) + "/examples/expected/three-variables/stats.out";
    write_file(dir.file("stats.out"), read_file(three));
    const std::string before = read_file(dir.file("stats.out"));
    process_options options;
    options.directory = dir.path();
    struct cli_case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const cli_case cases[] = {
        {{"--html", "stats.out"}, 2, "--html stats.out is the input file"},
        {{"--html", "out", "--csv", "out"}, 2, "--csv out and --html out are the same file"},
        {{"--html", "page.html", "--svg", "figure.svg"}, 2, "--html writes the page alone"},
        {{"--html", "page.html", "--stat", "r2_5"}, 2, "--stat r2_5: not all"},
        {{"--html", "page.html", "--corr", "0.5,0.3,0.2", "--stat", "sd2", "--scale", "z"}, 0, ""},
    };
    for (const cli_case& c : cases) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                         SUMMARY_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const process_result r = run_process(argv, options);
        EXPECT_EQ(r.exit_status, c.status) << c.args[1] << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(dir.file("stats.out")), before);
    const std::string html = read_file(dir.file("page.html"));
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("\"firstStatistic\":\"sd2\",\"fisherZ\":true"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace kestrune::summary
