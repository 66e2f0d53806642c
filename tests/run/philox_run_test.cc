// kestrune-run --generator philox from outside: the same key and stream give the same bytes,
// a thousand streams of one key share no line, the pooled data of many streams follow their
// exact laws, bad keys and streams are refused, and the check, the report and the record name
// the generator, the key and the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/run_support.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::philox_run_test {
namespace {

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

const std::vector<std::string> small_run = {
    "--samples", "3",           "--variables", "3",           "--cases", "10",
    "--corr",    "0.5,0.3,0.2", "--quiet",     "--generator", "philox"};

// Both files of a run made alone in a fresh directory.
std::string files_of_run(const std::vector<std::string>& args) {
    temporary_directory dir;
    const process_result made = run_companion(dir.path(), args);
    EXPECT_EQ(made.exit_status, 0) << made.output;
    return read_file(dir.file("data.out")) + "\x1e" + read_file(dir.file("stats.out"));
}

// Runs of key 20270101 with the options given, on streams 0 to count - 1, four at once, each
// in a folder s<stream> of dir; then the shell command `after` there, whose output is returned.
process_result streams_of_one_key(const std::string& dir, int count, const std::string& options,
                                  const std::string& after = "") {
    const std::string command = "seq 0 " + std::to_string(count - 1) +
                                " | xargs -P 4 -I{} \"$0\" " + options +
                                " --generator philox --seed 20270101 --stream {} --dir s{} "
                                "--quiet >/dev/null" +
                                (after.empty() ? "" : " && " + after);
    return run_process({"/bin/sh", "-c", command, RUN_BINARY}, {dir, "", {}, 600.0});
}

TEST(PhiloxRunTest, SameKeyAndStreamGiveTheSameBytesAndOthersDoNot) {
    const std::string made = files_of_run(with(small_run, {"--seed", "20270101", "--stream", "7"}));
    EXPECT_EQ(files_of_run(with(small_run, {"--seed", "20270101", "--stream", "7"})), made);
    EXPECT_NE(files_of_run(with(small_run, {"--seed", "20270101", "--stream", "8"})), made);
    EXPECT_NE(files_of_run(with(small_run, {"--seed", "20270102", "--stream", "7"})), made);
    // No --stream is stream 0.
    EXPECT_EQ(files_of_run(with(small_run, {"--seed", "5"})),
              files_of_run(with(small_run, {"--seed", "5", "--stream", "0"})));
    // The program's generator named is the default.
    const std::vector<std::string> own(small_run.begin(), small_run.end() - 2);
    EXPECT_EQ(files_of_run(with(own, {"--generator", "kestrune", "--seed", "77"})),
              files_of_run(with(own, {"--seed", "77"})));
}

TEST(PhiloxRunTest, BadGeneratorKeyOrStreamExitsTwoWithAMessage) {
    const std::vector<std::string> one = {"--samples", "1", "--variables", "1", "--cases", "5"};
    const std::vector<std::string> philox = with(one, {"--generator", "philox"});
    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const char* const key_range = ": allowed a whole number from 0 to 18446744073709551615";
    const refusal refusals[] = {
        {with(philox, {"--seed", "18446744073709551616"}),  // 2^64
         "--seed 18446744073709551616: allowed a whole number from 0 to 18446744073709551615"},
        {with(philox, {"--seed", "-1"}), key_range},  // not 2^64 - 1
        {with(philox, {"--seed", "+5"}), key_range},
        {with(philox, {"--seed", " 5"}), key_range},
        {with(philox, {"--seed", "0x10"}), key_range},
        {with(philox, {"--stream", "-1"}), "--stream -1: allowed a whole number from 0"},
        {with(philox, {"--stream=-3"}), "--stream -3: allowed a whole number from 0"},
        {with(philox, {"--stream", "18446744073709551616"}), "--stream 18446744073709551616"},
        {with(philox, {"--stream", ""}), "--stream : allowed"},
        {with(philox, {"--seed", ""}), "--seed : allowed"},
        {with(one, {"--stream", "3"}), "--stream 3: streams are Philox's"},
        {with(one, {"--generator", "kestrune", "--stream", "0"}), "--stream 0: streams are"},
        {with(one, {"--generator", "mt19937"}), "--generator mt19937: allowed kestrune"},
        {with(philox, {"--start-time", "12:00:00.00"}), "--start-time 12:00:00.00: a start time"},
        {with(philox, {"--start-time", ""}), "--start-time : a start time"},
        {with(one, {"--seed", "70000"}), "--seed 70000: allowed a whole number from 0 to 65535"},
    };
    temporary_directory dir;
    for (const refusal& r : refusals) {
        const process_result result = run_companion(dir.path(), r.args);
        EXPECT_EQ(result.exit_status, 2) << r.message << "\n" << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
    }
    EXPECT_EQ(run_companion(dir.path(), with(philox, {"--seed", "18446744073709551615", "--stream",
                                                      "18446744073709551615", "--check"}))
                  .exit_status,
              0);
}

TEST(PhiloxRunTest, CheckReportAndRecordNameTheGeneratorKeyAndStream) {
    temporary_directory dir;
    const std::vector<std::string> run =
        with(small_run, {"--seed", "18446744073709551615", "--stream", "12"});
    const process_result check = run_companion(dir.path(), with(run, {"--check"}));
    EXPECT_EQ(check.exit_status, 0) << check.output;
    const std::string name = "generator philox, key 18446744073709551615, stream 12";
    EXPECT_NE(check.output.find("on 3 variables, " + name + "\n"), std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("generator: 40 uniforms per sample, 120 in the run, from stream 12 "
                                "of Philox4x64-10 under key 18446744073709551615, which holds "
                                "2^66 of them: the program's cycle limit of 2^24 does not apply"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(check.output.find("same seed"), std::string::npos) << check.output;

    const process_result made = run_companion(dir.path(), with(run, {"--record", "run.json"}));
    EXPECT_EQ(made.exit_status, 0) << made.output;
    EXPECT_EQ(made.output, name + "\n");
    const std::string record = read_file(dir.file("run.json"));
    for (const char* field : {"\"generator\": \"philox4x64-10\",", "\"key\": 18446744073709551615,",
                              "\"stream\": 12,", "\"seed_from\": \"--seed\","})
        EXPECT_NE(record.find(field), std::string::npos) << field << "\n" << record;
    EXPECT_NE(record.find("\"segment\": {\"generator\": \"philox4x64-10\", \"key\": "
                          "18446744073709551615, \"stream\": 12, \"first\": 1, \"last\": 120, "
                          "\"uniforms\": 120}"),
              std::string::npos)
        << record;
    EXPECT_EQ(record.find("start_time"), std::string::npos) << record;

    // Unquiet, the report gives the run's draws in its stream.
    const process_result told = run_companion(
        dir.path(), {"--samples", "3", "--variables", "3", "--cases", "10", "--corr", "0.5,0.3,0.2",
                     "--generator", "philox", "--seed", "5", "--stream", "12"});
    EXPECT_NE(told.output.find("\nstream: draws 1 to 120 (120 uniforms) of stream 12 under key 5; "
                               "the program's cycle limit does not apply\n"),
              std::string::npos)
        << told.output;

    // Without --seed the key comes from the clock, and the report says which it was.
    const process_result clocked = run_companion(dir.path(), small_run);
    EXPECT_EQ(clocked.output.rfind("generator philox, key ", 0), 0u) << clocked.output;
}

// The sanitizer build, whose runs cost four times as much, makes a quarter of the streams: a
// memory fault would show in any run, and streams that were shifted copies of their neighbours
// would share lines among 250 as among 1000.
constexpr int stream_count = normal_or_sanitized(1000, 250);

// Shared draws between streams would show as lines of data.out in more than one stream: with 2
// draws per case and 4 per block, streams that were shifted copies of each other would share
// all but their first cases. sort and uniq count, independently of the program.
TEST(PhiloxRunTest, AThousandStreamsOfOneKeyShareNoLineOfData) {
    temporary_directory dir;
    const process_result made = streams_of_one_key(
        dir.path(), stream_count, "--samples 1 --variables 2 --cases 4 --corr 0.5",
        "cat s*/data.out | wc -l && cat s*/data.out | sort | uniq -d | wc -l");
    ASSERT_EQ(made.exit_status, 0) << made.output;
    std::istringstream counts(made.output);
    long lines = 0;
    long repeated = 0;
    counts >> lines >> repeated;
    EXPECT_EQ(lines, 4 * stream_count);
    EXPECT_EQ(repeated, 0);
}

// Probability that the Kolmogorov distance of n values from their true continuous law is at
// least d: the limiting law with Stephens' correction for n, ample for thousands of values.
double kolmogorov_p(std::size_t n, double d) {
    const double root = std::sqrt(static_cast<double>(n));
    const double lambda = (root + 0.12 + 0.11 / root) * d;
    double sum = 0;
    for (int k = 1; k <= 100; ++k)
        sum += (k % 2 ? 2.0 : -2.0) * std::exp(-2.0 * k * k * lambda * lambda);
    return std::clamp(sum, 0.0, 1.0);
}

double kolmogorov_distance_from_standard_normal(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    double d = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double f = 0.5 * std::erfc(-values[k] / std::sqrt(2.0));
        d = std::max({d, f - static_cast<double>(k) / n, static_cast<double>(k + 1) / n - f});
    }
    return d;
}

// 200 streams of key 20270101, 5 samples of 20 cases each: 20000 scores of every variable and
// 1000 sample correlations of every pair. Each score is N(0, 1) and each Fisher z follows the
// exact law of the sample correlation carried over; every Kolmogorov-Smirnov test passes at the
// 1% level. The key is fixed, so the p values are too. The sanitizer build, whose runs and
// reads cost four to ten times as much, pools the first 100 streams: a memory fault would show
// in any of them, and 10000 scores and 500 correlations still test each law.
constexpr int pooled_streams = normal_or_sanitized(200, 100);

TEST(PhiloxRunTest, PooledDataOfManyStreamsFollowTheirExactLaws) {
    temporary_directory dir;
    const process_result made = streams_of_one_key(
        dir.path(), pooled_streams, "--samples 5 --variables 3 --cases 20 --corr 0.5,0.3,0.2");
    ASSERT_EQ(made.exit_status, 0) << made.output;
    // The streams' files joined in the order of the streams.
    std::string data;
    std::string stats;
    for (int stream = 0; stream < pooled_streams; ++stream) {
        const std::string run = dir.file("s" + std::to_string(stream));
        data += read_file(run + "/data.out");
        stats += read_file(run + "/stats.out");
    }
    write_file(dir.file("stats.out"), stats);

    std::vector<double> scores[3];
    std::istringstream lines(data);
    double x1 = 0, x2 = 0, x3 = 0;
    while (lines >> x1 >> x2 >> x3) {
        scores[0].push_back(x1);
        scores[1].push_back(x2);
        scores[2].push_back(x3);
    }
    for (int v = 0; v < 3; ++v) {
        ASSERT_EQ(scores[v].size(), static_cast<std::size_t>(100 * pooled_streams));
        const double d = kolmogorov_distance_from_standard_normal(scores[v]);
        EXPECT_GT(kolmogorov_p(scores[v].size(), d), 0.01) << "variable " << v + 1 << " D " << d;
    }

    for (const char* pair : {"r1_2", "r1_3", "r2_3"}) {
        const process_result summary =
            run_process({SUMMARY_BINARY, "stats.out", "--runs", "all", "--pool", "--corr",
                         "0.5,0.3,0.2", "--stat", pair, "--scale", "z", "--ascii"},
                        {dir.path(), "", {}, 120.0});
        ASSERT_EQ(summary.exit_status, 0) << summary.output;
        EXPECT_NE(
            summary.output.find(std::string(pair) + ": " + std::to_string(5 * pooled_streams) +
                                " samples on Fisher's z scale"),
            std::string::npos)
            << summary.output;
        const std::size_t at = summary.output.find("against the exact distribution: D = ");
        ASSERT_NE(at, std::string::npos) << summary.output;
        const std::size_t p_at = summary.output.find(", p = ", at);
        ASSERT_NE(p_at, std::string::npos) << summary.output;
        EXPECT_GT(std::stod(summary.output.substr(p_at + 6)), 0.01)
            << summary.output.substr(at, 80);
    }
}

}  // namespace
}  // namespace kestrune::testing::philox_run_test
