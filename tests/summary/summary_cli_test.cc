// kestrune-summary as a user runs it: exit statuses and FILE:LINE messages, the default file
// and run, 80 columns in both character sets, the CSV read back against the file, the SVG
// rendered by rsvg-convert, and the input left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "summary/stats_parse.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing {
namespace {

const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";
const std::string three = examples + "expected/three-variables/stats.out";
const std::string ten = examples + "expected/ten-variables/stats.out";

// The summary in `dir` with its standard error joined to the standard output.
process_result summary(const temporary_directory& dir, std::vector<std::string> args,
                       const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SUMMARY_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options options;
    options.directory = dir.path();
    options.environment = environment_with(environment);
    return run_process(argv, options);
}

std::size_t code_points(const std::string& line) {
    std::size_t count = 0;
    for (unsigned char c : line)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

TEST(SummaryCliTest, BadDataExitsOneAndBadUsageTwoWithTheirMessages) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three));
    // The first block cut short in the middle of the file: the second block follows it.
    const std::string text = read_file(three);
    const std::size_t second = text.find("Sample  2");
    write_file(dir.file("broken.out"), text.substr(0, 120) + "\r\n" + text.substr(second));
    write_file(dir.file("empty.out"), "");
    write_file(dir.file("answers.txt"), "x2\r3\r100\r0.5\r");
    struct usage_case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const usage_case cases[] = {
        {{"missing.out"}, 1, "missing.out: No such file or directory"},
        {{"broken.out"}, 1, "kestrune-summary: broken.out:8: expected \"Standard Deviation X1"},
        {{"empty.out"}, 1, "empty.out: no sample blocks"},
        {{"."}, 1, ".: Is a directory"},
        {{"--answers", "answers.txt"}, 1, "answers.txt: the answers end before"},
        {{"--bogus"}, 2, "Try 'kestrune-summary --help'"},
        {{"--run", "0"}, 2, "--run 0: not a run number (runs are numbered from 1)"},
        {{"--run", "4"}, 2, "holds 1 run; there is no run 4"},
        {{"--corr", "0.5,0.3"}, 2, "--corr gives 2 correlations; the run has 3 variables"},
        {{"--corr", "0.5"}, 2, "--corr gives 1 correlation; the run has 3 variables"},
        {{"--corr", "0.5,0.3,2"}, 2, "\"2\" is not a correlation"},
        // A blank for a comma, or a word after --runs, once left "0.3: No such file".
        {{"--corr", "0.5", "0.3"},
         2,
         "--corr 0.5 0.3: the correlations are one argument, apart "
         "by commas: --corr 0.5,0.3"},
        {{"--corr", "0.5,", "0.3", "-0.2"}, 2, "apart by commas: --corr 0.5,0.3,-0.2"},
        {{"--runs", "al"}, 2, "--runs al: --runs takes no value but all"},
        {{"--corr", "0.5,0.3,0.2", "--answers", "answers.txt"}, 2, "excludes"},
        {{"--stat", "r1_4"}, 2, "--stat r1_4: not all"},
        {{"--csv", "stats.out"}, 2, "--csv stats.out is the input file"},
        {{"--svg", "./stats.out"}, 2, "--svg ./stats.out is the input file"},
        {{"--csv", "link.out"}, 2, "--csv link.out is the input file"},
        {{"--csv", "out", "--svg", "out"}, 2, "--csv out and --svg out are the same file"},
        {{"--csv", "new", "--svg", "./new"}, 2, "--csv new and --svg ./new are the same file"},
        // A link to a file not made yet is that file.
        {{"--csv", "o2", "--svg", "lo"}, 2, "--csv o2 and --svg lo are the same file"},
        // A control byte of the input is shown, never sent to the terminal.
        {{"bad\x1b[31mname"}, 1, "kestrune-summary: bad\\x1b[31mname: No such file"},
        {{"--stat", "r1_\x1b[2J"}, 2, "--stat r1_\\x1b[2J: not all"},
        {{"one", "two"}, 2, "Try"},
        {{"--svg", "-", "--csv", "-"}, 2, "would both write the standard output"},
    };
    ASSERT_EQ(::symlink("stats.out", dir.file("link.out").c_str()), 0);
    ASSERT_EQ(::symlink("o2", dir.file("lo").c_str()), 0);
    write_file(dir.file("out"), "");
    const std::string before = read_file(dir.file("stats.out"));
    for (const usage_case& c : cases) {
        const process_result r = summary(dir, c.args);
        EXPECT_EQ(r.exit_status, c.status) << c.args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args[0] << "\n" << r.output;
        // A message never carries a number too wide to read (--run 0 once printed DBL_MAX).
        EXPECT_EQ(r.output.find("000000000000"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(dir.file("stats.out")), before);
    EXPECT_EQ(read_file(dir.file("out")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("o2")));
    const process_result help = summary(dir, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.output.find("--corr"), std::string::npos);
    // The one version of every executable, from the library's header.
    const process_result version = summary(dir, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, std::string("kestrune-summary ") + program_version + "\n");
}

// The input is never an output, whatever names it: `--csv stats.out - < stats.out` once
// replaced stats.out by the CSV, and `>> stats.out` would append the table to it.
TEST(SummaryCliTest, TheInputIsNeverWrittenThroughAnyName) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three));
    const std::string before = read_file(dir.file("stats.out"));
    ASSERT_EQ(::link(dir.file("stats.out").c_str(), dir.file("hard.out").c_str()), 0);
    const char* const commands[] = {
        "exec \"$0\" --csv stats.out - < stats.out 2>&1",
        "exec \"$0\" --svg stats.out - < stats.out 2>&1",
        "exec \"$0\" --csv hard.out stats.out 2>&1",
        "exec \"$0\" stats.out 2>&1 >> stats.out",
        "exec \"$0\" --csv - stats.out 2>&1 >> hard.out",
    };
    process_options options;
    options.directory = dir.path();
    for (const char* command : commands) {
        const process_result r = run_process({"/bin/sh", "-c", command, SUMMARY_BINARY}, options);
        EXPECT_EQ(r.exit_status, 2) << command << "\n" << r.output;
        EXPECT_NE(r.output.find("is the input file"), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir.file("stats.out")), before) << command;
    }
}

// An output is written to a temporary file beside it and renamed over it once whole, so that
// a write that fails (here past a file size limit) leaves the old file and no other.
TEST(SummaryCliTest, AFailedWriteLeavesTheOldOutputAndNoPartialFile) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(ten));
    const process_result whole = summary(dir, {"--csv", "whole.csv"});
    ASSERT_EQ(whole.exit_status, 0) << whole.output;
    ASSERT_GT(read_file(dir.file("whole.csv")).size(), 1024u);
    for (const char* option : {"--csv", "--svg"}) {
        write_file(dir.file("out"), "old\n");
        const std::string command =
            std::string("ulimit -f 1; trap '' XFSZ; exec \"$0\" --stat all ") + option +
            " out 2>&1";
        process_options options;
        options.directory = dir.path();
        const process_result r = run_process({"/bin/sh", "-c", command, SUMMARY_BINARY}, options);
        EXPECT_EQ(r.exit_status, 1) << option << "\n" << r.output;
        EXPECT_NE(r.output.find("cannot write out"), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir.file("out")), "old\n") << option;
        const process_result listing = run_process({"/bin/ls", "-A", dir.path()}, options);
        EXPECT_EQ(listing.output, "out\nstats.out\nwhole.csv\n") << option;
    }
    // A good write replaces the file and keeps its mode.
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0640), 0);
    ASSERT_EQ(summary(dir, {"--csv", "out"}).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("out")), read_file(dir.file("whole.csv")));
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("out").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
}

// A kestrune still running appends blocks while the summary reads: a last block that is not
// yet whole is left out with a warning (it was refused about 1 % of the time).
TEST(SummaryCliTest, AFileStillBeingWrittenIsReadUpToItsLastWholeBlock) {
    temporary_directory dir;
    const std::string text = read_file(three);
    write_file(dir.file("stats.out"), text.substr(0, text.find("Sample  2") + 60));
    const process_result r = summary(dir, {"--corr", "0.5,0.3,0.2"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("kestrune-summary: stats.out:18: warning: the last block is not "
                            "finished"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1 of 2 samples"), std::string::npos) << r.output;
}

// Two runs appending to one stats.out at once interleave their blocks; the summary reads each
// run apart and says so.
TEST(SummaryCliTest, RunsWrittenAtOnceAreSummarisedApartWithANote) {
    temporary_directory dir;
    const std::string a = read_file(three);
    const std::string b = read_file(ten);
    const std::size_t a2 = a.find("Sample  2");
    const std::size_t b2 = b.find("Sample  2");
    write_file(dir.file("stats.out"),
               a.substr(0, a2) + b.substr(0, b2) + a.substr(a2) + b.substr(b2));
    const process_result runs = summary(dir, {"--runs"});
    EXPECT_EQ(runs.exit_status, 0) << runs.output;
    EXPECT_NE(runs.output.find("stats.out:1: warning: run 1 was written at the same time"),
              std::string::npos)
        << runs.output;
    const process_result first = summary(dir, {"--run", "1", "--csv", "-"});
    const process_result alone = summary(dir, {three, "--csv", "-"});
    EXPECT_EQ(first.exit_status, 0) << first.output;
    EXPECT_NE(first.output.find(alone.output), std::string::npos) << first.output;
}

// Two students' runs of one design appended to one stats.out at once cannot be told apart:
// they are pooled as one run, with a note and a warning that say so (the file was once
// refused), then a run after them; --pool joins the pool and that run.
TEST(SummaryCliTest, RunsOfOneDesignWrittenAtOnceArePooledWithANote) {
    temporary_directory dir;
    const std::string two = read_file(three);
    const std::size_t second = two.find("Sample  2");
    // The example's run as a run of 3: its second sample once more as the third.
    std::string first = two.substr(0, second), middle = two.substr(second);
    for (std::string* block : {&first, &middle})
        block->replace(block->find(" of  2 "), 7, " of  3 ");
    std::string last = middle;
    last.replace(0, 9, "Sample  3");
    write_file(dir.file("stats.out"), first + first + middle + middle + last + last + two);
    const process_result runs = summary(dir, {"--runs"});
    EXPECT_EQ(runs.exit_status, 0) << runs.output;
    EXPECT_NE(runs.output.find("6 of 6         3       100  complete, 2 runs pooled"),
              std::string::npos)
        << runs.output;
    EXPECT_NE(runs.output.find("warning: run 1 is 2 runs written at the same time"),
              std::string::npos)
        << runs.output;
    const process_result pool = summary(dir, {"--run", "1", "--corr", "0.5,0.3,0.2"});
    EXPECT_EQ(pool.exit_status, 0) << pool.output;
    EXPECT_NE(pool.output.find("6 of 6 samples of 100 cases, 3 variables\n2 runs of this design "
                               "written at the same time"),
              std::string::npos)
        << pool.output;
    const process_result both = summary(dir, {"--run", "1,2", "--pool"});
    EXPECT_EQ(both.exit_status, 0) << both.output;
    EXPECT_NE(both.output.find("stats.out: runs 1, 2 pooled\n8 of 8 samples"), std::string::npos)
        << both.output;
    process_options piped;
    piped.directory = dir.path();
    piped.input = read_file(dir.file("stats.out"));
    const process_result from_pipe =
        run_process({"/bin/sh", "-c", "exec \"$0\" --run 1 - 2>&1", SUMMARY_BINARY}, piped);
    EXPECT_EQ(from_pipe.exit_status, 1) << from_pipe.output;
    EXPECT_NE(from_pipe.output.find("give its name, not -"), std::string::npos) << from_pipe.output;
}

TEST(SummaryCliTest, ReadsStatsOutHereAndSummarisesItsLastRun) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three) + read_file(ten));
    const process_result last = summary(dir, {});
    EXPECT_EQ(last.exit_status, 0) << last.output;
    EXPECT_NE(last.output.find("stats.out: run 2 of 2, from line 35"), std::string::npos)
        << last.output;
    EXPECT_NE(last.output.find("2 of 2 samples of 50 cases, 10 variables"), std::string::npos);
    EXPECT_NE(last.output.find("not known: give them with --corr"), std::string::npos);
    const process_result first = summary(dir, {"--run", "1", "--corr", "0.5,0.3,0.2"});
    EXPECT_NE(first.output.find("3 variables"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Kolmogorov-Smirnov"), std::string::npos);
    const process_result runs = summary(dir, {"--runs"});
    EXPECT_NE(runs.output.find("2 runs"), std::string::npos) << runs.output;
    EXPECT_NE(runs.output.find("   35 "), std::string::npos) << runs.output;
}

TEST(SummaryCliTest, QuantilePlotAndFisherViewFiguresRender) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(ten));
    process_options in_dir;
    in_dir.directory = dir.path();
    const process_result r = run_process(
        {"/bin/sh", "-c",
         "\"$0\" --answers \"$1\" --stat all --qq --svg qq.svg && rsvg-convert qq.svg -o qq.png "
         "&& \"$0\" --answers \"$1\" --stat correlations --scale z --svg z.svg && rsvg-convert "
         "z.svg -o z.png",
         SUMMARY_BINARY, examples + "ten-variables.txt"},
        in_dir);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::string qq = read_file(dir.file("qq.svg"));
    EXPECT_NE(qq.find("exact quantile of r9_10"), std::string::npos);
    EXPECT_EQ(qq.find("nan"), std::string::npos);
    const std::string z = read_file(dir.file("z.svg"));
    // The 45 correlations as a triangle on common axes that fits a screen.
    EXPECT_NE(z.find("on the same axes: z = atanh(r) across"), std::string::npos);
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(z.c_str() + z.find("<svg"),
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "width=\"%lf\" height=\"%lf\"",
                          &width, &height),
              2);
    EXPECT_LE(width, 1200);
    EXPECT_LE(height, 1000);
    EXPECT_NE(z.find(">r9_10</text>"), std::string::npos);
    EXPECT_EQ(z.find("nan"), std::string::npos);
    for (const char* png : {"qq.png", "z.png"})
        EXPECT_EQ(read_file(dir.file(png)).substr(1, 3), "PNG") << png;
}

// A figure's legend names only what its panels draw, and its title which runs it shows: the
// QQ plot on z once stayed on r under a line for a normal curve it lacked, the z panels'
// legend promised marks of the means, and a pooled figure was titled "run 1 of 1".
TEST(SummaryCliTest, FiguresSayWhatTheyDrawAndWhichRuns) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three) + read_file(three));
    struct figure_case {
        std::vector<std::string> args;
        std::vector<const char*> present, absent;
    };
    const figure_case cases[] = {
        {{"--qq", "--scale", "z"},
         {"exact quantile of z = atanh(r1_2)"},
         {"dotted", "exact quantile of r1_2"}},
        {{"--scale", "z"}, {"dotted: the normal approximation"}, {"▲ mean"}},
        {{"--scale", "z", "--stat", "all"},
         {"▲ mean: blue observed, orange exact (not on the z"},
         {}},
        {{"--stat", "all"}, {"▲ mean: blue observed, orange exact<"}, {"not on the z"}},
        {{"--run", "1,2", "--pool"}, {"stats.out · runs 1, 2 pooled · n = 100"}, {"run 1 of 1"}},
    };
    for (const figure_case& c : cases) {
        std::vector<std::string> args = {"--corr", "0.5,0.3,0.2", "--svg", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const process_result r = summary(dir, args);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        for (const char* text : c.present)
            EXPECT_NE(r.output.find(text), std::string::npos) << c.args[0] << ": " << text;
        for (const char* text : c.absent)
            EXPECT_EQ(r.output.find(text), std::string::npos) << c.args[0] << ": " << text;
    }
}

// The overview of 45 correlations fills one screen: it stands right under the lines that name
// the run, before the 130 lines of the table (it once came after them).
TEST(SummaryCliTest, TheOverviewOfManyCorrelationsComesBeforeTheTable) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(ten));
    const process_result r =
        summary(dir, {"--answers", examples + "ten-variables.txt", "--stat", "correlations"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::size_t overview = r.output.find("45 correlations at a glance");
    const std::size_t table = r.output.find("statistic              mean");
    ASSERT_NE(overview, std::string::npos) << r.output;
    ASSERT_NE(table, std::string::npos) << r.output;
    EXPECT_LT(overview, table);
    EXPECT_EQ(std::count(r.output.begin(), r.output.begin() + overview, '\n'), 3);
    EXPECT_NE(r.output.find("r9_10"), std::string::npos);
}

TEST(SummaryCliTest, RunsSideBySideGiveARowPerRunAndAFigureAgainstN) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three) + read_file(ten) + read_file(three));
    const process_result all = summary(dir, {"--runs", "all", "--stat", "mean1"});
    // "--runs" before a file name still lists the runs of that file.
    const process_result listed = summary(dir, {"--runs", "stats.out"});
    EXPECT_NE(listed.output.find("stats.out: 3 runs"), std::string::npos) << listed.output;
    EXPECT_EQ(all.exit_status, 0) << all.output;
    EXPECT_NE(all.output.find("mean1 in 3 runs, one row per run"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("\n  2    50      2 "), std::string::npos) << all.output;
    // From a pipe too: the file is read once for every run.
    process_options piped;
    piped.directory = dir.path();
    piped.input = read_file(dir.file("stats.out"));
    const process_result figure = run_process(
        {"/bin/sh", "-c",
         "\"$0\" - --run 1,3 --stat sd2 --svg - > runs.svg && rsvg-convert runs.svg -o runs.png",
         SUMMARY_BINARY},
        piped);
    ASSERT_EQ(figure.exit_status, 0) << figure.output;
    EXPECT_NE(read_file(dir.file("runs.svg")).find("the sd of sd2"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("runs.png")).substr(1, 3), "PNG");
    const process_result pooled = summary(dir, {"--run", "1,3", "--pool"});
    EXPECT_EQ(pooled.exit_status, 0) << pooled.output;
    EXPECT_NE(pooled.output.find("stats.out: runs 1, 3 pooled"), std::string::npos)
        << pooled.output;
    EXPECT_NE(pooled.output.find("4 of 4 samples of 100 cases"), std::string::npos)
        << pooled.output;
    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    for (const refusal& c : {refusal{{"--runs", "all", "--pool"}, "only like runs pool"},
                             refusal{{"--run", "1,4"}, "there is no run 4"},
                             refusal{{"--run", "1,,3"}, "--run 1,,3: not a run number"},
                             refusal{{"--runs", "all", "--csv", "rows.csv"}, "write no CSV"},
                             refusal{{"--runs", "all", "--scale", "z"}, "draw no histogram"},
                             refusal{{"--run", "1,3", "--qq"}, "draw no histogram"},
                             refusal{{"--runs", "all", "--normal"}, "draw no histogram"},
                             refusal{{"--runs", "all", "--stat", "sd5"}, "run 1 has no statistic"},
                             refusal{{"--runs", "all", "--stat", "all"}, "take one statistic"}}) {
        const process_result r = summary(dir, c.args);
        EXPECT_EQ(r.exit_status, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(SummaryCliTest, AStoppedRunIsSummarisedOverItsBlocksAndSaysSo) {
    temporary_directory dir;
    // The first block of the three-variable example alone: sample 1 of 2.
    const std::string one = read_file(three);
    write_file(dir.file("stats.out"), one.substr(0, one.find("Sample  2")));
    const process_result r = summary(dir, {"--corr", "0.5,0.3,0.2"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("The run stopped after 1 of its 2 samples"), std::string::npos)
        << r.output;
}

// "1 samples" and "1 correlations" once: counts of one are said in the singular.
TEST(SummaryCliTest, CountsOfOneAreInTheSingular) {
    temporary_directory dir;
    std::string one = read_file(three);
    one = one.substr(0, one.find("Sample  2"));
    one.replace(one.find("of  2 "), 6, "of  1 ");
    write_file(dir.file("stats.out"), one);
    const process_result r = summary(dir, {"--corr", "0.5,0.3,0.2", "--svg", "-"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("r1_2 · n = 100 · 1 sample<"), std::string::npos) << r.output;
    const process_result table = summary(dir, {"--corr", "0.5,0.3,0.2"});
    EXPECT_NE(table.output.find("1 of 1 sample of 100 cases"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("r1_2: 1 sample;"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("1 samples"), std::string::npos) << table.output;
}

// The answers of a run of `samples` samples of 10 variables and 20 cases, every correlation 0.3.
std::string ten_variable_answers(int samples) {
    std::string keys = "x" + std::to_string(samples) + "\r10\r20\r";
    for (int i = 0; i < 45; ++i)
        keys += "0.3\r";
    return keys;
}

// The sanitizer build, whose reads take five times as long, makes 30 of them: enough for a
// memory fault of a read inside a block, while the normal build's 100 show the rate.
constexpr int reads_wanted = normal_or_sanitized(100, 30);

// The file of a kestrune still running, read again and again while it appends to it: every
// read ends in status 0. Small blocks written quickly (one variable, two cases) make the
// reads often end inside a block: the block being written was refused in 1 to 2 % of them,
// which failed two runs of this test in three. Runs follow one another, each into a new file,
// until the reads made while one was writing are enough to show such a rate, however fast the
// reader is beside the writer.
TEST(SummaryCliTest, ReadsWhileKestruneAppendsAllSucceed) {
    temporary_directory dir;
    write_file(dir.file("keys"), "x20000\r1\r2\r");
    const std::string script =
        "reads=0; failed=0; runs=0\n"
        "while [ $reads -lt " +
        std::to_string(reads_wanted) +
        " ] && [ $runs -lt 30 ]; do\n"
        "  rm -f stats.out data.out\n"
        "  \"$0\" < keys > /dev/null & run=$!\n"
        "  runs=$((runs + 1))\n"
        "  while kill -0 $run 2>/dev/null; do\n"
        "    if [ -s stats.out ]; then\n"
        "      \"$1\" --runs > /dev/null 2> err || { failed=$((failed + 1)); cat err; }\n"
        "      reads=$((reads + 1))\n"
        "    fi\n"
        "  done\n"
        "  wait $run\n"
        "done\n"
        "echo \"reads $reads failed $failed runs $runs\"\n";
    process_options options;
    options.directory = dir.path();
    options.timeout_seconds = 300;
    const process_result r =
        run_process({"/bin/sh", "-c", script, KESTRUNE_BINARY, SUMMARY_BINARY}, options);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    int reads = 0;
    int failed = -1;
    int runs = 0;
    ASSERT_EQ(std::sscanf(r.output.substr(r.output.rfind("reads ")).c_str(),
                          "reads %d failed %d runs %d", &reads, &failed, &runs),
              3)
        << r.output;
    EXPECT_EQ(failed, 0) << r.output;
    EXPECT_GE(reads, reads_wanted) << "too few reads while the runs wrote: " << r.output;
    const process_result after = summary(dir, {"--runs"});
    EXPECT_NE(after.output.find("20000 of 20000"), std::string::npos) << after.output;
}

// Two kestrune runs appending to one stats.out at the same time, of 10 and of 2 variables:
// both are found whole, each with all of its samples.
TEST(SummaryCliTest, TwoRunsAtOnceInOneFileAreBothFoundWhole) {
    temporary_directory dir;
    write_file(dir.file("ten"), ten_variable_answers(1500));
    write_file(dir.file("two"), "x3000\r2\r5\r0.5\r");
    process_options options;
    options.directory = dir.path();
    options.timeout_seconds = 300;
    const process_result runs =
        run_process({"/bin/sh", "-c", "\"$0\" < ten > /dev/null & \"$0\" < two > /dev/null & wait",
                     KESTRUNE_BINARY},
                    options);
    ASSERT_EQ(runs.exit_status, 0) << runs.output;
    const process_result r = summary(dir, {"--runs"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("2 runs"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1500 of 1500"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("3000 of 3000"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("was written at the same time as another run"), std::string::npos)
        << r.output;
}

TEST(SummaryCliTest, OutputFitsEightyColumnsInUnicodeAndAscii) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(ten));
    const std::string answers = examples + "ten-variables.txt";
    const process_result utf8 =
        summary(dir, {"--answers", answers, "--stat", "sd10"}, {"LC_ALL=C.UTF-8"});
    const process_result ascii = summary(dir, {"--answers", answers}, {"LC_ALL=C"});
    const process_result forced = summary(dir, {"--ascii"}, {"LC_ALL=C.UTF-8"});
    const process_result z =
        summary(dir, {"--answers", answers, "--scale", "z"}, {"LC_ALL=C.UTF-8"});
    EXPECT_NE(utf8.output.find("█"), std::string::npos) << utf8.output;
    EXPECT_NE(utf8.output.find("sd10: 2 samples"), std::string::npos) << utf8.output;
    EXPECT_NE(z.output.find("on Fisher's z scale"), std::string::npos) << z.output;
    for (const process_result* r : {&utf8, &ascii, &forced, &z}) {
        EXPECT_EQ(r->exit_status, 0) << r->output;
        std::istringstream lines(r->output);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(code_points(line), 80u) << line;
    }
    for (const process_result* r : {&ascii, &forced}) {
        for (unsigned char c : r->output)
            ASSERT_LT(c, 128) << r->output;
        EXPECT_NE(r->output.find('#'), std::string::npos);
    }
}

TEST(SummaryCliTest, CsvRowsReadBackAsTheFilesValues) {
    temporary_directory dir;
    const process_result r = summary(dir, {ten, "--csv", "out.csv"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const process_result piped = summary(dir, {ten, "--csv", "-"});
    EXPECT_EQ(piped.output, read_file(dir.file("out.csv")));
    summary::sample_table table;
    summary::parse_failure failure;
    ASSERT_TRUE(summary::parse_stats_file(ten, 0, table, failure));
    std::istringstream csv(piped.output);
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header.rfind("run,sample,n,mean1,mean2,", 0), 0u) << header;
    EXPECT_NE(header.find(",sd10,r1_2,r1_3,"), std::string::npos);
    EXPECT_EQ(header.substr(header.size() - 6), ",r9_10");
    std::size_t rows = 0;
    for (std::string row; std::getline(csv, row); ++rows) {
        std::istringstream cells(row);
        std::vector<std::string> cell;
        for (std::string c; std::getline(cells, c, ',');)
            cell.push_back(c);
        ASSERT_EQ(cell.size(), 3 + table.columns.size());
        EXPECT_EQ(cell[0], "1");
        EXPECT_EQ(cell[1], std::to_string(rows + 1));
        EXPECT_EQ(cell[2], "50");
        for (std::size_t k = 0; k < table.columns.size(); ++k)
            EXPECT_EQ(std::strtof(cell[3 + k].c_str(), nullptr), table.columns[k][rows]);
    }
    EXPECT_EQ(rows, 2u);
}

// A CSV file is written as the blocks are read, begun again when a later run starts; it holds
// the same rows as the CSV on the standard output, made from the values kept.
TEST(SummaryCliTest, CsvWrittenWhileReadingHoldsTheRowsOfTheChosenRun) {
    temporary_directory dir;
    const std::string a = read_file(three);
    const std::string b = read_file(ten);
    const std::size_t a2 = a.find("Sample  2");
    const std::size_t b2 = b.find("Sample  2");
    write_file(dir.file("one-after-another.out"), a + b + a);
    write_file(dir.file("at-once.out"),
               a.substr(0, a2) + b.substr(0, b2) + a.substr(a2) + b.substr(b2));
    for (const char* file : {"one-after-another.out", "at-once.out"}) {
        for (const char* run : {"1", "2", ""}) {
            std::vector<std::string> args = {file};
            if (*run) args.insert(args.end(), {"--run", run});
            // The standard output alone: the warnings of the interleaved file go elsewhere.
            std::vector<std::string> to_output = {SUMMARY_BINARY};
            to_output.insert(to_output.end(), args.begin(), args.end());
            to_output.insert(to_output.end(), {"--csv", "-"});
            process_options in_dir;
            in_dir.directory = dir.path();
            const process_result piped = run_process(to_output, in_dir);
            auto to_file = args;
            to_file.insert(to_file.end(), {"--csv", "rows.csv"});
            const process_result written = summary(dir, to_file);
            ASSERT_EQ(written.exit_status, 0) << written.output;
            EXPECT_EQ(read_file(dir.file("rows.csv")), piped.output) << file << " run " << run;
            EXPECT_EQ(piped.output.rfind("run,sample,n,", 0), 0u) << piped.output;
        }
    }
}

TEST(SummaryCliTest, SvgIsRenderedByRsvgConvert) {
    temporary_directory dir;
    const process_result r = summary(dir, {ten, "--answers", examples + "ten-variables.txt",
                                           "--stat", "all", "--svg", "figure.svg"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::string svg = read_file(dir.file("figure.svg"));
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("r9_10 · n = 50 · 2 samples"), std::string::npos);
    process_options in_dir;
    in_dir.directory = dir.path();
    const process_result png =
        run_process({"/bin/sh", "-c", "rsvg-convert figure.svg -o figure.png 2>&1"}, in_dir);
    ASSERT_EQ(png.exit_status, 0) << png.output;
    const std::string image = read_file(dir.file("figure.png"));
    ASSERT_GT(image.size(), 1000u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
}

TEST(SummaryCliTest, AFifoIsReadLikeAFile) {
    temporary_directory dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::vector<std::string> argv = {"/bin/sh", "-c", "cat \"$1\" > pipe & exec \"$0\" pipe 2>&1",
                                     SUMMARY_BINARY, three};
    process_options options;
    options.directory = dir.path();
    const process_result r = run_process(argv, options);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("pipe: run 1 of 1"), std::string::npos) << r.output;
}

// An answers file is a few lines of keys: a device or a pipe without an end is refused once
// it holds more than 64 KiB, instead of being read into memory for ever.
TEST(SummaryCliTest, AnswersWithoutAnEndAreRefusedAtTheLimit) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three));
    ASSERT_EQ(::mkfifo(dir.file("answers").c_str(), 0600), 0);
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "yes 0.5 > answers 2>/dev/null & exec \"$0\" --answers answers 2>&1",
        SUMMARY_BINARY};
    process_options options;
    options.directory = dir.path();
    const process_result fed = run_process(argv, options);
    EXPECT_EQ(fed.exit_status, 1) << fed.output;
    EXPECT_NE(fed.output.find("answers: more than 65536 bytes"), std::string::npos) << fed.output;
    const process_result zero = summary(dir, {"--answers", "/dev/zero"});
    EXPECT_EQ(zero.exit_status, 1) << zero.output;
    EXPECT_NE(zero.output.find("/dev/zero: more than 65536 bytes"), std::string::npos)
        << zero.output;
}

// Cursor keys in the answers and blanks in the list: both give 0.5, 0.25 and 0.125, which a
// single holds exactly, so that the two give the same theory.
TEST(SummaryCliTest, EditedAnswersAndABlankedListGiveTheSameCorrelations) {
    temporary_directory dir;
    write_file(dir.file("stats.out"), read_file(three));
    write_file(dir.file("answers.txt"),
               "x2\r\n3\r\n100\r\n0.3\x1d"
               "5\r\n0.25\r\n0.125\r\n");
    const process_result edited = summary(dir, {"--answers", "answers.txt"});
    const process_result listed = summary(dir, {"--corr", "0.5, 0.25, 0.125"});
    EXPECT_EQ(edited.exit_status, 0) << edited.output;
    EXPECT_NE(edited.output.find("r1_3        0.25"), std::string::npos) << edited.output;
    EXPECT_EQ(edited.output, listed.output);
}

TEST(SummaryCliTest, MinusReadsTheStandardInput) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.input = read_file(three);
    const process_result r = run_process({SUMMARY_BINARY, "-", "--corr", "0.5,0.3,0.2"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.output.find("-: run 1 of 1"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kestrune::testing
