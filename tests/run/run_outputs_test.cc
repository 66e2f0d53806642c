// What kestrune-run gives back besides the two files: the record with this run's line numbers,
// the cases as CSV, the end by a signal passed on to the run, and a grid of runs at once with
// GNU parallel, each byte for byte the same run made alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/run_support.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::run_outputs_test {
namespace {

const std::vector<std::string> small_run = {
    "--samples", "2",           "--variables",  "3",          "--cases", "10",
    "--corr",    "0.5,0.3,0.2", "--start-time", "12:00:00.00"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// A second run into the same directory: its record counts its own lines, not the first run's.
TEST(RunOutputsTest, RecordNamesThisRunsLinesAndHowItWasMade) {
    temporary_directory dir;
    ASSERT_EQ(run_companion(dir.path(), small_run).exit_status, 0);
    std::vector<std::string> seeded(small_run.begin(), small_run.end() - 2);
    const process_result second =
        run_companion(dir.path(), with(seeded, {"--record", "run.json", "--seed", "77"}));
    ASSERT_EQ(second.exit_status, 0) << second.output;
    const std::string record = read_file(dir.file("run.json"));
    for (const char* field :
         {"\"program\": \"kestrune-run\"", "\"seed\": 77,", "\"seed_from\": \"--seed\"",
          "\"lines_appended\": {\"data.out\": 20, \"stats.out\": 34}",
          "\"outcome\": {\"end\": \"reached its end\"}", "\"correlations\": \"0.5,0.3,0.2\"",
          "[0.5, 1, 0.2]", "\"positive_definite\": true", "\"samples\": 2,"})
        EXPECT_NE(record.find(field), std::string::npos) << field << "\n" << record;
    EXPECT_EQ(lines_of(read_file(dir.file("data.out"))).size(), 40u);
    EXPECT_EQ(lines_of(read_file(dir.file("stats.out"))).size(), 68u);
    // The start time in the record gives the seed again.
    const std::size_t at = record.find("\"start_time\": \"");
    ASSERT_NE(at, std::string::npos);
    const process_result check =
        run_companion(dir.path(), {"--check", "--samples", "1", "--variables", "1", "--cases", "2",
                                   "--start-time", record.substr(at + 15, 11)});
    EXPECT_NE(check.output.find(", seed 77\n"), std::string::npos) << check.output;
}

// Each CSV score is the single whose data.out field is its rounding to 7 decimals.
TEST(RunOutputsTest, CasesCsvHoldsTheScoresOfDataOut) {
    temporary_directory dir;
    const process_result made = run_companion(
        dir.path(), with(small_run, {"--cases-csv", "cases.csv", "--run-number", "4"}));
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const std::vector<std::string> rows = lines_of(read_file(dir.file("cases.csv")));
    const std::vector<std::string> data = lines_of(read_file(dir.file("data.out")));
    ASSERT_EQ(rows.size(), 21u);
    ASSERT_EQ(data.size(), 20u);
    EXPECT_EQ(rows[0], "run,sample,case,x1,x2,x3");
    for (std::size_t k = 0; k < data.size(); ++k) {
        std::istringstream row(rows[k + 1]);
        std::string run, sample, number;
        std::getline(row, run, ',');
        std::getline(row, sample, ',');
        std::getline(row, number, ',');
        EXPECT_EQ(run, "4");
        EXPECT_EQ(sample, std::to_string(k / 10 + 1));
        EXPECT_EQ(number, std::to_string(k % 10 + 1));
        std::istringstream fields(data[k]);
        std::string score;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(std::getline(row, score, ','));
            double field = 0;
            fields >> field;
            const double single = static_cast<double>(std::strtof(score.c_str(), nullptr));
            EXPECT_LE(std::fabs(single - field), 5.0000001e-8) << score << " / " << data[k];
        }
    }
    // To the standard output, with the report on the standard error.
    const process_result to_stdout = run_process(
        {RUN_BINARY, "--samples", "1", "--variables", "1", "--cases", "3", "--cases-csv", "-"},
        {dir.path(), "", {}, 60.0});
    EXPECT_EQ(lines_of(to_stdout.output).size(), 4u) << to_stdout.output;
}

// The progress line is drawn every 0.2 s: a run of 1000 samples of 1000 cases lasts a second or
// more. The sanitizer build, whose runs take two to three times as long, makes samples of 400
// cases, which last as long there.
constexpr const char* progress_cases = normal_or_sanitized<const char*>("1000", "400");

// A progress line (samples done, rate, time left) only when the standard error is a terminal,
// and not with --quiet; otherwise the report's two lines alone.
TEST(RunOutputsTest, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    temporary_directory dir;
    const std::string run = std::string("'") + RUN_BINARY +
                            "' --samples 1000 --variables 10 --cases " + progress_cases +
                            " --structure ar1:0.3 --seed 3 --dir d";
    // script gives the run a terminal; its input stays open until the run has ended.
    auto in_terminal = [&](const std::string& command) {
        const std::string pane =
            "rm -f ended; (while [ ! -e ended ]; do sleep 0.05; done) | "
            "script -q -c \"" +
            command + "; touch ended\" /dev/null";
        return run_process({"/bin/sh", "-c", pane}, {dir.path(), "", {}, 60.0});
    };
    const process_result shown = in_terminal(run);
    EXPECT_NE(shown.output.find("/1000 samples, "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(" samples/s, "), std::string::npos);
    EXPECT_NE(shown.output.find(" left "), std::string::npos);
    const process_result quiet = in_terminal(run + " --quiet");
    EXPECT_EQ(quiet.output.find("samples/s"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("start time 12:05:27.19, seed 3\r\n"), std::string::npos)
        << quiet.output;
    EXPECT_EQ(quiet.output.find("1000 samples:"), std::string::npos) << quiet.output;
    const process_result piped = run_companion(dir.path(), small_run);
    EXPECT_EQ(piped.output,
              "start time 12:00:00.00, seed 22757\n"
              "cycle: positions 6913281 to 6913360 (80 uniforms), no other seed word starts "
              "inside\n"
              "2 samples: 20 lines appended to data.out and 34 to stats.out in .\n");
}

// SIGTERM to kestrune-run ends the run after a whole line; the process ends by the same signal
// and the record says so.
TEST(RunOutputsTest, ASignalEndsTheRunAfterAWholeLineAndTheProcessByThatSignal) {
    temporary_directory dir;
    const process_result ended = run_process(
        {"/bin/sh", "-c",
         "\"$0\" --samples 100000 --variables 10 --cases 1000 --structure ar1:0.5 --quiet "
         "--record run.json & while [ ! -s data.out ]; do sleep 0.05; done; sleep 0.2; "
         "kill -TERM $!; wait $!; echo \"status $?\"",
         RUN_BINARY},
        {dir.path(), "", {}, 60.0});
    EXPECT_NE(ended.output.find("status 143"), std::string::npos) << ended.output;
    const std::string data = read_file(dir.file("data.out"));
    ASSERT_GT(data.size(), 0u);
    EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
    EXPECT_EQ(data.size() % 72, 0u);  // 10 narrow fields of 7 and CR LF: every line is whole
    const std::string stats = read_file(dir.file("stats.out"));
    EXPECT_EQ(stats.substr(stats.size() - 59), std::string(55, '*') + "\r\n\r\n");
    EXPECT_NE(read_file(dir.file("run.json")).find("\"signal\": 15"), std::string::npos);
}

// A grid of 16 runs at once with GNU parallel, each in its own directory with its own seed; each
// equals the same run made alone.
TEST(RunOutputsTest, SixteenRunsAtOnceEqualTheSameRunsMadeAlone) {
    temporary_directory grid;
    temporary_directory alone;
    const std::string command =
        "parallel -j16 \"$0\" --samples 5 --variables 4 --cases {1} --structure exchangeable:{2} "
        "--seed {#} --dir run-{#} --quiet ::: 50 200 500 1000 ::: 0.1 0.3 0.5 0.7";
    const process_result made =
        run_process({"/bin/sh", "-c", command, RUN_BINARY}, {grid.path(), "", {}, 120.0});
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const char* cases[] = {"50", "200", "500", "1000"};
    const char* rhos[] = {"0.1", "0.3", "0.5", "0.7"};
    int job = 0;
    for (const char* n : cases) {
        for (const char* rho : rhos) {
            ++job;
            const std::string dir = "run-" + std::to_string(job);
            const process_result one = run_companion(
                alone.path(), {"--samples", "5", "--variables", "4", "--cases", n, "--structure",
                               std::string("exchangeable:") + rho, "--seed", std::to_string(job),
                               "--dir", dir, "--quiet"});
            ASSERT_EQ(one.exit_status, 0) << one.output;
            for (const char* file : {"/data.out", "/stats.out"}) {
                const std::string expected = read_file(alone.path() + "/" + dir + file);
                EXPECT_FALSE(expected.empty());
                EXPECT_EQ(read_file(grid.path() + "/" + dir + file), expected) << dir << file;
            }
        }
    }
}

// Seed 1 starts 256 draws after seed 61048 on the cycle: with 2 variables its first 72 cases
// are cases 129 to 200 of seed 61048's. The check, the report and the record all say that seed
// 1 starts inside seed 61048's segment, at the same positions.
TEST(RunOutputsTest, CheckReportAndRecordGiveTheSegmentThatTheDataShow) {
    temporary_directory late;
    temporary_directory early;
    const std::vector<std::string> one = {"--samples", "1", "--variables", "2", "--corr", "0.5"};
    const process_result made = run_companion(
        late.path(), with(one, {"--cases", "200", "--seed", "61048", "--record", "r.json"}));
    ASSERT_EQ(made.exit_status, 0) << made.output;
    ASSERT_EQ(run_companion(early.path(), with(one, {"--cases", "72", "--seed", "1"})).exit_status,
              0);
    const auto late_lines = lines_of(read_file(late.file("data.out")));
    ASSERT_EQ(late_lines.size(), 200u);
    EXPECT_EQ(std::vector<std::string>(late_lines.begin() + 128, late_lines.end()),
              lines_of(read_file(early.file("data.out"))));

    const std::string record = read_file(late.file("r.json"));
    const std::size_t at = record.find(
        "\"segment\": {\"generator\": \"lcg24\", \"cycle\": "
        "16777216, \"first\": ");
    ASSERT_NE(at, std::string::npos) << record;
    const long long first = std::atoll(record.c_str() + record.find("\"first\": ", at) + 9);
    const std::string positions = "positions " + std::to_string(first) + " to " +
                                  std::to_string(first + 399) + " (400 uniforms)";
    EXPECT_NE(record.find("\"uniforms\": 400, \"seed_words_inside\": 1, "
                          "\"first_seed_words_inside\": [1]}"),
              std::string::npos)
        << record;
    EXPECT_NE(made.output.find("cycle: " + positions + ", 1 other seed word starts inside\n"),
              std::string::npos)
        << made.output;
    const process_result check =
        run_companion(late.path(), with(one, {"--cases", "200", "--seed", "61048", "--check"}));
    EXPECT_NE(check.output.find("cycle: the run draws " + positions +
                                " of the 2^24; 1 other seed word starts inside, whose runs "
                                "share its uniforms: 1\n"),
              std::string::npos)
        << check.output;
}

}  // namespace
}  // namespace kestrune::testing::run_outputs_test

namespace kestrune::testing::run_outputs_test {
namespace {

// The report, the --check text and the CSV on the standard output are outputs too: one that
// cannot be written (a full device, a closed stream) is a message and status 1.
TEST(RunOutputsTest, AReportThatCannotBeWrittenEndsWithStatusOne) {
    temporary_directory dir;
    const std::string run = "\"$0\" --samples 2 --variables 3 --cases 10 --corr 0.5,0.3,0.2";
    struct failing {
        const char* command;
        const char* message;
    };
    const failing cases[] = {
        {" --seed 1 > /dev/full", "cannot write the report: No space left on device"},
        {" --seed 1 --quiet >&-", "cannot write the report: Bad file descriptor"},
        {" --check > /dev/full", "cannot write the report: No space left on device"},
        {" --seed 1 --cases-csv - > /dev/full",
         "cannot write the cases to the standard output: No space left on device"},
    };
    for (const failing& c : cases) {
        const std::string command = "exec 2>&1 3>&1; " + run + c.command + " 2>&3";
        const process_result r =
            run_process({"/bin/sh", "-c", command, RUN_BINARY}, {dir.path(), "", {}, 60.0});
        EXPECT_EQ(r.exit_status, 1) << c.command << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.command << "\n" << r.output;
    }
}

// A run killed without a chance to write (SIGKILL) still tells how its data were made: the
// start time and the seed are on the standard error before the first sample, and the record is
// whole with the outcome "running"; a run that ends rewrites it.
TEST(RunOutputsTest, TheSeedAndARunningRecordComeBeforeTheFirstSample) {
    temporary_directory dir;
    const process_result killed = run_process(
        {"/bin/sh", "-c",
         "\"$0\" --samples 100000 --variables 10 --cases 1000 --structure ar1:0.5 --quiet "
         "--record run.json 2> seed.txt & while [ ! -s data.out ]; do sleep 0.05; done; "
         "kill -KILL $!; { wait $!; } 2>/dev/null; echo \"status $?\"",
         RUN_BINARY},
        {dir.path(), "", {}, 60.0});
    EXPECT_NE(killed.output.find("status 137"), std::string::npos) << killed.output;
    const std::string seed = read_file(dir.file("seed.txt"));
    EXPECT_EQ(seed.rfind("start time ", 0), 0u) << seed;
    EXPECT_NE(seed.find(", seed "), std::string::npos) << seed;
    const std::string record = read_file(dir.file("run.json"));
    EXPECT_NE(record.find("\"outcome\": {\"end\": \"running\"}"), std::string::npos) << record;
    EXPECT_NE(record.find("\"seed_from\": \"the clock\""), std::string::npos) << record;
    EXPECT_EQ(record.substr(record.size() - 2), "}\n");

    // Through a link to a pipe, which has no name of its own: written in place.
    const process_result piped =
        run_process({"/bin/sh", "-c",
                     "\"$0\" --samples 1 --variables 1 --cases 2 --record /dev/stderr "
                     "--dir piped 2>&1 >/dev/null | cat",
                     RUN_BINARY},
                    {dir.path(), "", {}, 60.0});
    EXPECT_NE(piped.output.find("\"end\": \"reached its end\"}"), std::string::npos)
        << piped.output;
    const process_result ended =
        run_companion(dir.path(), with(small_run, {"--dir", "again", "--record", "run.json"}));
    ASSERT_EQ(ended.exit_status, 0) << ended.output;
    EXPECT_NE(read_file(dir.file("run.json")).find("\"end\": \"reached its end\""),
              std::string::npos);
}

}  // namespace
}  // namespace kestrune::testing::run_outputs_test
