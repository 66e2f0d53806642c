// The generator's own sampling test, end to end: a run of 2000 samples of 20 cases at rho 0.5
// under the fixed clock, whose correlations must fit their exact distribution (Kolmogorov-
// Smirnov p above 0.01) and whose 95 % intervals must cover the population values in 93 to
// 97 % of the samples; and the figure of that run rendered by rsvg-convert.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "summary/stats_parse.h"
#include "summary/summary_compute.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

TEST(SamplingTest, TwoThousandSamplesFitTheirExactDistributions) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.input = "x2000\r2\r20\r0.5\r";
    options.environment = environment_with(fixed_clock_environment());
    options.timeout_seconds = 600;
    const process_result run = run_process({KESTRUNE_BINARY}, options);
    ASSERT_EQ(run.exit_status, 0);

    summary::sample_table table;
    summary::parse_failure failure;
    summary::parse_request request;
    request.correlations = {0.5};
    ASSERT_TRUE(summary::parse_stats_file(dir.file("stats.out"), request, table, failure))
        << failure.line << ": " << failure.message;
    ASSERT_EQ(table.runs.size(), 1u);
    ASSERT_EQ(table.runs[0].samples_found, 2000u);
    const auto statistics = summary::summarise_statistics(table, {0.5});
    ASSERT_EQ(statistics.size(), 5u);
    for (const summary::statistic_summary& s : statistics) {
        ASSERT_TRUE(s.has_coverage) << s.name;
        std::printf("%s: coverage %.4f\n", s.name.c_str(), s.coverage);
        EXPECT_GE(s.coverage, 0.93) << s.name;
        EXPECT_LE(s.coverage, 0.97) << s.name;
    }
    const summary::statistic_summary& r = statistics[4];
    ASSERT_TRUE(r.has_theory);
    const summary::fit_test fit = summary::kolmogorov_smirnov(table.columns[4], r.theory);
    std::printf("r1_2: KS distance %.5f, p %.4f\n", fit.distance, fit.p_value);
    EXPECT_GT(fit.p_value, 0.01);

    process_options in_dir;
    in_dir.directory = dir.path();
    const process_result figure = run_process(
        {"/bin/sh", "-c",
         "\"$0\" --corr 0.5 --stat all --svg run.svg 2>&1 && rsvg-convert run.svg -o run.png",
         SUMMARY_BINARY},
        in_dir);
    ASSERT_EQ(figure.exit_status, 0) << figure.output;
    EXPECT_EQ(read_file(dir.file("run.png")).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace kestrune::testing
