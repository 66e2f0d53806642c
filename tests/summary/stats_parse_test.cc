// The stats.out reader: the examples' files against a plain reading of their value texts,
// a table of broken files (one per row, each with the line it must name), the run structure,
// the overflow marks and the byte-26 tail.
#include "summary/stats_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace kestrune::summary {
namespace {

const std::string expected_dir = std::string(KESTRUNE_SOURCE_DIR) + "/examples/expected/";

// One block as the program writes it, with the value texts given as they stand in the file.
std::string block(int k, const std::string& s, const std::string& n,
                  const std::vector<std::string>& means, const std::vector<std::string>& sds,
                  const std::vector<std::string>& rs) {
    const auto free = [](const std::string& t) { return (t[0] == '-' ? t : " " + t) + " "; };
    std::string out = "Sample " + free(std::to_string(k)) + " of " + free(s) + "\r\n";
    out += "Sample Size = " + free(n) + "\r\n\r\n";
    for (std::size_t i = 0; i < means.size(); ++i)
        out += "Mean X" + free(std::to_string(i + 1)) + " = " + means[i] + "\r\n";
    out += "\r\n";
    for (std::size_t i = 0; i < sds.size(); ++i)
        out += "Standard Deviation X" + free(std::to_string(i + 1)) + " = " + free(sds[i]) + "\r\n";
    out += "\r\n";
    std::size_t at = 0;
    for (std::size_t i = 1; i <= means.size(); ++i)
        for (std::size_t j = i + 1; j <= means.size(); ++j)
            out += "r X" + free(std::to_string(i)) + "X" + free(std::to_string(j)) + " = " +
                   rs.at(at++) + "\r\n";
    out += "\r\n" + std::string(55, '*') + "\r\n\r\n";
    return out;
}

// A two-variable block with plain values.
std::string two(int k, const std::string& s = "3", const std::string& n = "20") {
    return block(k, s, n, {"0.1000000", "-.2000000"}, {"1.1", ".9"}, {"0.5000000"});
}

// The value texts of a stats.out in file order, read by a method of their own: the text after
// " = ", without a "%" mark, through strtod.
std::vector<double> value_texts(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(" = ");
        if (at == std::string::npos || line.rfind("Sample", 0) == 0) continue;
        std::string value = line.substr(at + 3);
        if (value[0] == '%') value.erase(0, 1);
        values.push_back(std::strtod(value.c_str(), nullptr));
    }
    return values;
}

TEST(StatsParseTest, ExamplesAgreeWithAPlainReadingOfTheirValues) {
    for (const char* name : {"three-variables", "ten-variables"}) {
        const std::string path = expected_dir + name + "/stats.out";
        sample_table table;
        parse_failure failure;
        ASSERT_TRUE(parse_stats_file(path, 0, table, failure)) << name << failure.message;
        ASSERT_EQ(table.runs.size(), 1u);
        const run_info& run = table.runs[0];
        EXPECT_TRUE(run.complete);
        EXPECT_EQ(run.samples_found, 2u);
        const std::vector<double> plain = value_texts(testing::read_file(path));
        const std::size_t per_block = statistic_count(run.variable_count);
        ASSERT_EQ(plain.size(), per_block * run.samples_found) << name;
        for (std::size_t s = 0; s < run.samples_found; ++s)
            for (std::size_t k = 0; k < per_block; ++k)
                EXPECT_EQ(table.columns[k][s], static_cast<float>(plain[s * per_block + k]))
                    << name << " sample " << s + 1 << " statistic " << k;
    }
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_file(expected_dir + "three-variables/stats.out", 0, table, failure));
    EXPECT_EQ(table.runs[0].variable_count, 3);
    EXPECT_EQ(table.runs[0].case_count, 100);
    EXPECT_EQ(table.columns[0][0], -0.2099817f);  // "Mean X 1  = -.2099817"
    EXPECT_EQ(table.columns[3][1], 0.9618266f);   // "Standard Deviation X 1  =  .9618266 "
}

// The values' texts are read by a quick path where they are digits around a point: over many
// texts of every length it gives the same single as strtod does (in the double, then rounded).
TEST(StatsParseTest, ValueTextsReadAsStrtodReadsThemWhateverTheirDigits) {
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    };
    const auto digits = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('0' + next() % 10);
        return text;
    };
    std::string text;
    for (int k = 1; k <= 300; ++k) {
        std::vector<std::string> means;
        std::vector<std::string> sds;
        std::vector<std::string> rs;
        for (int i = 0; i < 3; ++i) {
            means.push_back((next() % 2 ? "-" : "") + digits(1) + "." + digits(7));
            const std::size_t whole = next() % 8;
            sds.push_back(digits(whole) + "." + digits(1 + next() % (15 - whole)));
            rs.push_back((next() % 2 ? "%" : "") + ("." + digits(7)));
        }
        text += block(k, "300", "20", means, sds, rs);
    }
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, 0, table, failure)) << failure.line << failure.message;
    const std::vector<double> plain = value_texts(text);
    ASSERT_EQ(plain.size(), 300u * 9);
    for (std::size_t s = 0; s < 300; ++s)
        for (std::size_t k = 0; k < 9; ++k)
            ASSERT_EQ(table.columns[k][s], static_cast<float>(plain[s * 9 + k])) << s << " " << k;
}

struct broken_file {
    const char* why;
    std::string text;
    std::size_t line;     // the line the message must name
    const char* message;  // a part of the message
};

TEST(StatsParseTest, BrokenFilesNameTheirLine) {
    const std::string ok = two(1) + two(2);
    std::string cut_value = two(1);
    cut_value.replace(cut_value.find("0.5000000"), 9, "0.5x");
    std::string lf_only_foreign = two(1) + "hello\n";
    std::string out_of_order =
        block(1, "3", "20", {"0.1000000", "0.2000000"}, {"1", "1"}, {"0.5000000"});
    out_of_order[out_of_order.find("Mean X 2") + 7] = '3';
    // A block cut after its first mean line, with the next block after it.
    const std::string second = two(2);
    std::size_t four_lines = 0;
    for (int i = 0; i < 4; ++i)
        four_lines = second.find('\n', four_lines) + 1;
    const std::string cut_in_the_middle = two(1) + second.substr(0, four_lines) + two(3);
    const std::string r_too_wide =
        block(1, "1", "5", {"0.1000000", "0.2000000"}, {"1", "1"}, {"%1E+39"});
    const std::string sd_too_wide =
        block(1, "1", "5", {"0.1000000", "0.2000000"}, {"1E+39", "1"}, {"0.5000000"});
    const std::string mean_nan =
        block(1, "1", "5", {"NaN", "0.2000000"}, {"1", "1"}, {"0.5000000"});
    const broken_file cases[] = {
        {"a foreign first line", "hello\r\n", 1, "Sample K of S"},
        {"a block cut short in the middle of the file", cut_in_the_middle, 18,
         "the block of sample 2 that starts at line 14 is cut short: a new block starts here"},
        {"a foreign tail without a line end", two(1) + "hello", 14, "Sample K of S"},
        {"a count that skips a sample", two(1) + two(3), 14, "follows sample 1"},
        {"a run that starts at sample 2", two(2), 1, "starts with sample 1"},
        {"the sample count changes within a run", two(1) + two(2, "4"), 14, "in the run of 3"},
        {"the sample size changes within a run", two(1) + two(2, "3", "30"), 15, "sample size 30"},
        {"more samples than the count", two(1, "1") + two(2, "1"), 14,
         "more samples than the run's count"},
        {"a fractional sample number", "Sample  1.5  of  3 \r\n", 1, "whole number"},
        {"a mean line out of order", out_of_order, 5, "X3 where the mean of X2"},
        {"a value that is not a number", cut_value, 10, "r X1 X2 = value"},
        {"a missing standard deviation",
         "Sample  1  of  1 \r\nSample Size =  20 \r\n\r\nMean X 1  = 0.1000000\r\n\r\n\r\n", 6,
         "Standard Deviation X1"},
        {"fewer variables than the run's first block",
         two(1) + block(2, "3", "20", {"0.1000000"}, {"1"}, {}), 14,
         "this block has 1 variable; the run that starts at line 1 has 2"},
        {"a foreign line between blocks", lf_only_foreign, 14, "Sample K of S"},
        {"no star line", two(1).replace(two(1).find('*'), 1, "+"), 12, "55 asterisks"},
        {"a line without end that is too long", std::string(300, 'S'), 1, "too long"},
        {"a byte 26 with 128 bytes after it", two(1) + "\x1a" + std::string(128, 'x'), 14,
         "byte 26"},
        // Beyond single precision: the histogram once cast a NaN to an integer for these.
        {"a correlation of 1e39", r_too_wide, 10, "1E+39 is beyond single precision"},
        {"a standard deviation of 1e39", sd_too_wide, 7, "1E+39 is beyond single precision"},
        {"a mean that is NaN", mean_nan, 4, "NaN is beyond single precision"},
        {"a sample size of 1e15", two(1, "3", "1E+15"), 2, "more than the 1000 cases"},
        {"a sample count of 1e39", two(1, "1E+39"), 1, "1E+39 is beyond single precision"},
    };
    for (const broken_file& c : cases) {
        sample_table table;
        parse_failure failure;
        EXPECT_FALSE(parse_stats_text(c.text, 0, table, failure)) << c.why;
        EXPECT_EQ(failure.line, c.line) << c.why << ": " << failure.message;
        EXPECT_NE(failure.message.find(c.message), std::string::npos)
            << c.why << ": " << failure.message;
    }
}

// A running kestrune appends a block in one write; a reader can find the file ending inside
// it. The whole blocks before it are read and the cut one is left out, with its first line.
TEST(StatsParseTest, AnUnfinishedLastBlockIsLeftOut) {
    const std::string ok = two(1) + two(2);
    struct cut_case {
        const char* why;
        std::string text;
        std::size_t unfinished_line;
        std::size_t samples;  // of the one run; 0: no run
    } cases[] = {
        {"cut in its first mean line", two(1) + two(2).substr(0, 60), 14, 1},
        {"the final empty line still to come", ok.substr(0, ok.size() - 2), 14, 1},
        {"cut in its first line", two(1) + "Sample  2", 14, 1},
        {"cut before a byte 26", two(1) + "Sample  2\x1a", 14, 1},
        {"the only block cut", two(1).substr(0, 60), 1, 0},
        {"nothing cut", ok, 0, 2},
    };
    for (const cut_case& c : cases) {
        sample_table table;
        parse_failure failure;
        ASSERT_TRUE(parse_stats_text(c.text, 0, table, failure)) << c.why << failure.message;
        EXPECT_EQ(table.unfinished_line, c.unfinished_line) << c.why;
        ASSERT_EQ(table.runs.size(), c.samples ? 1u : 0u) << c.why;
        if (c.samples) {
            EXPECT_EQ(table.runs[0].samples_found, c.samples) << c.why;
        }
    }
}

// A two-variable block of run `tag`, whose means hold the tag and the sample number, so that
// every value shows which run and block it came from.
std::string tagged(int tag, int k, const std::string& s, const std::string& n = "20") {
    char mean[16];
    std::snprintf(mean, sizeof mean, "0.%d%06d", tag, k);
    return block(k, s, n, {mean, "0.0000000"}, {"1", "1"}, {"0.5000000"});
}

TEST(StatsParseTest, RunsWrittenAtOnceAreToldApartByShapeAndSampleNumber) {
    // Two runs in one file at once: A of 3 samples of 20 cases, B of 2 of 40.
    const std::string by_shape = tagged(1, 1, "3") + tagged(2, 1, "2", "40") + tagged(1, 2, "3") +
                                 tagged(2, 2, "2", "40") + tagged(1, 3, "3");
    // Of one shape, but far enough apart that the sample numbers tell them apart.
    const std::string by_number = tagged(1, 1, "5") + tagged(1, 2, "5") + tagged(1, 3, "5") +
                                  tagged(2, 1, "5") + tagged(1, 4, "5") + tagged(2, 2, "5");
    for (const std::string* text : {&by_shape, &by_number}) {
        for (std::size_t run = 1; run <= 2; ++run) {
            sample_table table;
            parse_failure failure;
            ASSERT_TRUE(parse_stats_text(*text, run, table, failure))
                << failure.line << ": " << failure.message;
            ASSERT_EQ(table.runs.size(), 2u);
            EXPECT_TRUE(table.runs[0].interleaved);
            EXPECT_TRUE(table.runs[1].interleaved);
            const std::vector<float>& means = table.columns[0];
            ASSERT_EQ(means.size(), table.runs[run - 1].samples_found);
            for (std::size_t i = 0; i < means.size(); ++i) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "0.%zu%06zu", run, i + 1);
                EXPECT_EQ(means[i], std::strtof(expected, nullptr)) << run << " " << i;
            }
        }
    }
}

// Two runs of one count, variables and cases written at once (a class sharing a folder)
// cannot be told apart: once a block could go to either, they are one run of the samples of
// both, between a run before them and one after. The file was once refused.
TEST(StatsParseTest, RunsOfOneShapeWrittenAtOnceArePooled) {
    const std::string text = tagged(0, 1, "3") + tagged(0, 2, "3") + tagged(0, 3, "3") +
                             tagged(1, 1, "3") + tagged(2, 1, "3") + tagged(1, 2, "3") +
                             tagged(2, 2, "3") + tagged(1, 3, "3") + tagged(2, 3, "3") +
                             tagged(3, 1, "3") + tagged(3, 2, "3") + tagged(3, 3, "3");
    struct kept_case {
        std::size_t keep_run;
        std::vector<int> tags;  // of the runs whose means are kept
    };
    for (const kept_case& c : {kept_case{1, {0}}, {2, {1, 2}}, {3, {3}}, {0, {3}}}) {
        sample_table table;
        parse_failure failure;
        ASSERT_TRUE(parse_stats_text(text, c.keep_run, table, failure)) << failure.message;
        ASSERT_EQ(table.runs.size(), 3u);
        const run_info& pooled = table.runs[1];
        EXPECT_EQ(pooled.pooled_runs, 2u);
        EXPECT_EQ(pooled.samples_found, 6u);
        EXPECT_EQ(pooled.sample_count_text, "6");
        EXPECT_TRUE(pooled.complete);
        EXPECT_EQ(pooled.first_line, 40u);
        EXPECT_EQ(table.runs[0].pooled_runs, 1u);
        EXPECT_EQ(table.runs[2].first_line, 118u);
        // Every value of the kept runs once, in whatever order their blocks were given.
        std::vector<float> expected;
        for (int tag : c.tags)
            for (int k = 1; k <= 3; ++k) {
                char mean[16];
                std::snprintf(mean, sizeof mean, "0.%d%06d", tag, k);
                expected.push_back(std::strtof(mean, nullptr));
            }
        std::vector<float> means = table.columns[0];
        std::sort(means.begin(), means.end());
        EXPECT_EQ(means, expected) << c.keep_run;
        EXPECT_EQ(table.moments[0].count, expected.size()) << c.keep_run;
    }
}

TEST(StatsParseTest, AStoppedRunThenANewOneOfTheSameShapeAreReadInFileOrder) {
    // A run of 3 stopped after 2 samples, then a new run of 3: its third block could continue
    // either, and goes to the new one, which the stopped run has not taken a block after.
    const std::string text = tagged(1, 1, "3") + tagged(1, 2, "3") + tagged(2, 1, "3") +
                             tagged(2, 2, "3") + tagged(2, 3, "3");
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, 0, table, failure)) << failure.message;
    ASSERT_EQ(table.runs.size(), 2u);
    EXPECT_EQ(table.runs[0].samples_found, 2u);
    EXPECT_TRUE(table.runs[1].complete);
    EXPECT_FALSE(table.runs[0].interleaved);
    EXPECT_FALSE(table.runs[1].interleaved);
    EXPECT_EQ(table.columns[0][2], 0.2000003f);
}

// The one pass keeps the values only of the statistics asked for, and the moments of all of
// them the same whichever are kept.
TEST(StatsParseTest, OnlyTheChosenValuesAreKeptAndEveryMomentIsSummed) {
    std::string text;
    for (int k = 1; k <= 4; ++k)
        text += tagged(k % 2 + 1, k, "4");
    parse_request every;
    every.correlations = {0.5};
    parse_request chosen = every;
    chosen.keep = kept_values::first_chosen;
    chosen.stat = "sds";
    parse_request none = every;
    none.keep = kept_values::none;
    sample_table all_values;
    sample_table some;
    sample_table no_values;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, every, all_values, failure));
    ASSERT_TRUE(parse_stats_text(text, chosen, some, failure));
    ASSERT_TRUE(parse_stats_text(text, none, no_values, failure));
    ASSERT_EQ(some.columns.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(all_values.columns[k].size(), 4u);
        EXPECT_EQ(some.columns[k].size(), k == 2 ? 4u : 0u) << k;  // sd1, the first sd
        EXPECT_TRUE(no_values.columns[k].empty());
        for (const sample_table* t : {&some, &no_values}) {
            EXPECT_EQ(t->moments[k].count, 4u);
            EXPECT_EQ(t->moments[k].sum, all_values.moments[k].sum);
            EXPECT_EQ(t->moments[k].squares, all_values.moments[k].squares);
            EXPECT_EQ(t->moments[k].covered, all_values.moments[k].covered);
        }
        EXPECT_TRUE(all_values.moments[k].has_coverage);
    }
}

TEST(StatsParseTest, RunsStartAtSampleOneAndAStoppedRunIsKept) {
    // A run of 3 stopped after 2 samples, then a complete run of 2.
    const std::string text = two(1) + two(2) + two(1, "2", "40") + two(2, "2", "40");
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, 0, table, failure)) << failure.message;
    ASSERT_EQ(table.runs.size(), 2u);
    EXPECT_EQ(table.runs[0].first_line, 1u);
    EXPECT_EQ(table.runs[0].samples_found, 2u);
    EXPECT_FALSE(table.runs[0].complete);
    EXPECT_EQ(table.runs[1].first_line, 27u);
    EXPECT_TRUE(table.runs[1].complete);
    EXPECT_EQ(table.kept_run, 1u);
    EXPECT_EQ(table.runs[1].case_count, 40);
    ASSERT_EQ(table.columns.size(), 5u);
    EXPECT_EQ(table.columns[0].size(), 2u);

    ASSERT_TRUE(parse_stats_text(text, 1, table, failure));
    EXPECT_EQ(table.kept_run, 0u);
    EXPECT_EQ(table.runs[0].case_count, 20);
    EXPECT_EQ(table.columns[4].size(), 2u);
}

TEST(StatsParseTest, FractionalCountsAndSmallBlocksAreRead) {
    // A count of 2.5 gives two samples and is complete; blocks of one and of no variable.
    const std::string text = two(1, "2.5") + two(2, "2.5") +
                             block(1, "1", "10", {"0.1000000"}, {"1"}, {}) +
                             block(1, "1", "10", {}, {}, {});
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, 0, table, failure)) << failure.message;
    ASSERT_EQ(table.runs.size(), 3u);
    EXPECT_TRUE(table.runs[0].complete);
    EXPECT_EQ(table.runs[0].sample_count_text, "2.5");
    EXPECT_EQ(table.runs[1].variable_count, 1);
    EXPECT_EQ(table.runs[2].variable_count, 0);
    EXPECT_TRUE(table.columns.empty());
}

TEST(StatsParseTest, OverflowMarksAreReadAsTheirValues) {
    const std::string text =
        block(1, "1", "5", {"%-1.0000000", "%12.3456793", "%0.1234567E+07"},
              {"1.5E-07", "12.34568", "1E+07"}, {"%-1.0000000", "1.0000000", "-.2500000"});
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_text(text, 0, table, failure)) << failure.message;
    const float expected[] = {-1.0f, 12.3456793f, 1234567.0f, 1.5e-07f, 12.34568f,
                              1e7f,  -1.0f,       1.0f,       -0.25f};
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(table.columns[k][0], expected[k]) << k;
}

TEST(StatsParseTest, ByteTwentySixTailAndLineEndsAreUnderstood) {
    const std::string one = two(1, "1");
    struct tail_case {
        const char* why;
        std::string text;
    } cases[] = {
        {"a byte 26 right after the last block", one + "\x1a"},
        {"a byte 26 and stale bytes after it", one + "\x1a" + std::string(127, 'x')},
        {"LF line ends",
         [&] {
             std::string lf = one;
             for (std::size_t at; (at = lf.find('\r')) != std::string::npos;)
                 lf.erase(at, 1);
             return lf;
         }()},
    };
    for (const tail_case& c : cases) {
        sample_table table;
        parse_failure failure;
        ASSERT_TRUE(parse_stats_text(c.text, 0, table, failure)) << c.why << failure.message;
        EXPECT_EQ(table.runs.at(0).samples_found, 1u) << c.why;
    }
}

TEST(StatsParseTest, AFileIsReadInPiecesLikeText) {
    // A file larger than one read, across whose piece boundaries lines are split.
    std::string text;
    for (int k = 1; k <= 9000; ++k)
        text += two(k, "9000");
    testing::temporary_directory dir;
    testing::write_file(dir.file("stats.out"), text);
    sample_table table;
    parse_failure failure;
    ASSERT_TRUE(parse_stats_file(dir.file("stats.out"), 0, table, failure)) << failure.message;
    EXPECT_EQ(table.runs[0].samples_found, 9000u);
    EXPECT_TRUE(table.runs[0].complete);
    EXPECT_EQ(table.columns[1][8999], -0.2f);
    EXPECT_FALSE(parse_stats_file(dir.file("missing"), 0, table, failure));
    EXPECT_EQ(failure.line, 0u);
    EXPECT_FALSE(parse_stats_file(dir.path(), 0, table, failure));
}

}  // namespace
}  // namespace kestrune::summary
