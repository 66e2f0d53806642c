// One statistic over several runs: each row is the summary that run alone gives, pooling joins
// the samples of like runs and refuses unlike ones, and the exact curve through the rows.
#include "summary/run_series.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "summary/render_series.h"
#include "summary/sample_fold.h"
#include "tests/support/run_process.h"

namespace kestrune::summary {
namespace {

// Checks three functions against independent answers: collect_run_series against a summary of one
// run's text read alone, pool_runs against values joined by hand, and exact_sd_curve against the
// formula for the law. The first two tests build a many-run source by adding the text of expected
// files, so a run's number is its place in that sum. The third reads no file and fills its rows
// directly. Output objects are reused from call to call, so later checks rely on each call
// replacing what the one before it left.
const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/expected/";

run_source in_memory(const std::string& text) {
    run_source source;
    source.path = "stats.out";
    source.in_memory = true;
    source.text = text;
    return source;
}

TEST(RunSeriesTest, EachRowIsTheSummaryOfItsRunAlone) {
    const std::string three = testing::read_file(examples + "three-variables/stats.out");
    const std::string ten = testing::read_file(examples + "ten-variables/stats.out");
    // Runs 1 and 3 are the same text with a different shape between them, so rows 0 and 2 must
    // agree whatever run 2 held.
    const run_source source = in_memory(three + ten + three);
    run_series series;
    parse_failure failure;
    std::string error;
    ASSERT_TRUE(
        collect_run_series(source, {1, 2, 3}, "sd1", {0.5, 0.3, 0.2}, series, failure, error))
        << failure.message << error;
    ASSERT_EQ(series.rows.size(), 3u);
    EXPECT_EQ(series.name, "sd1");
    sample_table alone;
    ASSERT_TRUE(parse_stats_text(ten, 0, alone, failure));
    // Statistics come in the order means, standard deviations, correlations; with ten variables
    // the means take 0 to 9, so index 10 is sd1.
    const statistic_summary expected = summarise_statistics(alone, {})[10];
    EXPECT_EQ(series.rows[1].run, 2u);
    EXPECT_EQ(series.rows[1].info.case_count, alone.runs[0].case_count);
    EXPECT_DOUBLE_EQ(series.rows[1].statistic.observed_sd, expected.observed_sd);
    EXPECT_DOUBLE_EQ(series.rows[1].statistic.theory.sd, expected.theory.sd);
    EXPECT_DOUBLE_EQ(series.rows[0].statistic.observed_mean,
                     series.rows[2].statistic.observed_mean);

    // The three correlations fit the 3-variable runs only; the 10-variable run has them unknown.
    ASSERT_TRUE(collect_run_series(source, {1, 2}, "", {0.5, 0.3, 0.2}, series, failure, error));
    // An empty name leaves the choice of statistic to the call, which settles here on the first
    // correlation.
    EXPECT_EQ(series.name, "r1_2");
    EXPECT_TRUE(series.rows[0].statistic.has_population);
    EXPECT_TRUE(series.rows[0].statistic.has_coverage);
    // Ten variables have 10 * 9 / 2 = 45 correlations, so the three given cannot describe this
    // run, while three variables need exactly three.
    EXPECT_FALSE(series.rows[1].statistic.has_population);
    EXPECT_FALSE(series.rows[1].statistic.has_coverage);

    // Run 2 does have an sd10; one chosen run without the statistic is enough to fail the whole
    // series.
    EXPECT_FALSE(collect_run_series(source, {1, 2}, "sd10", {}, series, failure, error));
    EXPECT_EQ(error, "run 1 has no statistic sd10");
}

// Thousands of runs side by side are one pass over the file: a FIFO that gives its text once
// yields every row, each the summary of its run alone. (Read again for every run, the file
// would cost the square of its runs; the FIFO would then give nothing the second time.)
TEST(RunSeriesTest, EveryRunIsReadInTheOnePassOverTheFile) {
    const std::string three = testing::read_file(examples + "three-variables/stats.out");
    const std::string ten = testing::read_file(examples + "ten-variables/stats.out");
    constexpr std::size_t repeats = 1500;
    std::string text;
    for (std::size_t k = 0; k < repeats; ++k)
        text += three + ten;
    testing::temporary_directory dir;
    const std::string fifo = dir.file("stats.out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done = false;
    // The text once; a second reader meets the end of the file at once, or after a while
    // when it opens the FIFO only after the writer has closed it.
    std::thread writer([&] {
        testing::write_file(fifo, text);
        for (int waited = 0; waited < 200 && !done; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int end = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (end >= 0) ::close(end);
    });
    run_source source;
    source.path = fifo;
    std::vector<std::size_t> runs;
    for (std::size_t k = 1; k <= 2 * repeats; ++k)
        runs.push_back(k);
    run_series series;
    parse_failure failure;
    std::string error;
    const bool collected =
        collect_run_series(source, runs, "sd1", {0.5, 0.3, 0.2}, series, failure, error);
    done = true;
    writer.join();
    ASSERT_TRUE(collected) << failure.message << error;
    ASSERT_EQ(series.rows.size(), 2 * repeats);
    sample_table alone;
    ASSERT_TRUE(parse_stats_text(ten, 0, alone, failure));
    const statistic_summary expected = summarise_statistics(alone, {})[10];
    for (std::size_t r = 1; r < series.rows.size(); r += 2 * 97) {
        EXPECT_EQ(series.rows[r].run, r + 1);
        EXPECT_DOUBLE_EQ(series.rows[r].statistic.observed_sd, expected.observed_sd) << r;
        EXPECT_DOUBLE_EQ(series.rows[r - 1].statistic.observed_mean,
                         series.rows[0].statistic.observed_mean)
            << r;
    }
}

TEST(RunSeriesTest, PoolingJoinsLikeRunsAndRefusesOthers) {
    const std::string three = testing::read_file(examples + "three-variables/stats.out");
    const std::string ten = testing::read_file(examples + "ten-variables/stats.out");
    const run_source source = in_memory(three + three + ten);
    sample_table pooled;
    parse_failure failure;
    std::string error;
    ASSERT_TRUE(pool_runs(source, {1, 2}, pooled, failure, error)) << error;
    sample_table one;
    ASSERT_TRUE(parse_stats_text(three, 0, one, failure));
    ASSERT_EQ(pooled.runs.size(), 1u);
    EXPECT_EQ(pooled.runs[0].samples_found, 2 * one.runs[0].samples_found);
    // Each example run holds 2 samples, so the pooled run states 2 + 2 = 4.
    EXPECT_EQ(pooled.runs[0].sample_count_text, "4");
    ASSERT_EQ(pooled.columns.size(), one.columns.size());
    for (std::size_t k = 0; k < one.columns.size(); ++k) {
        // Run 1's samples come first, then run 2's: values a, b must pool to a, b, a, b and not a,
        // a, b, b.
        std::vector<float> twice = one.columns[k];
        twice.insert(twice.end(), one.columns[k].begin(), one.columns[k].end());
        EXPECT_EQ(pooled.columns[k], twice) << k;
    }
    // The pooled moments and coverage are those of one pass over the samples of both runs.
    const std::vector<double> rho = {0.5, 0.3, 0.2};
    parse_request request;
    request.correlations = rho;
    request.keep = kept_values::chosen;
    // With three variables sd2 is column 3 + 1 = 4, the one column that may hold values below.
    request.stat = "sd2";
    ASSERT_TRUE(pool_runs(source, {1, 2}, pooled, failure, error, request)) << error;
    // The copy brings the pooled run's description along; its columns are then all filled by hand,
    // since pooling kept only one.
    sample_table joined = pooled;
    for (std::size_t k = 0; k < one.columns.size(); ++k) {
        EXPECT_EQ(pooled.columns[k].empty(), k != 4) << k;  // sd2 alone is kept
        joined.columns[k] = one.columns[k];
        joined.columns[k].insert(joined.columns[k].end(), one.columns[k].begin(),
                                 one.columns[k].end());
    }
    fold_columns(joined, rho);
    // Eight of the nine columns are empty here, so these summaries must come from the moments
    // summed while reading.
    const std::vector<statistic_summary> from_pool = summarise_statistics(pooled, rho);
    const std::vector<statistic_summary> from_values = summarise_statistics(joined, rho);
    for (std::size_t k = 0; k < from_pool.size(); ++k) {
        const statistic_summary& a = from_pool[k];
        const statistic_summary& b = from_values[k];
        EXPECT_EQ(a.samples, b.samples) << a.name;
        // Sums built by different routes may differ in their last bits, hence a tolerance here,
        // while sample counts and coverage must match exactly.
        EXPECT_NEAR(a.observed_mean, b.observed_mean, 1e-12) << a.name;
        EXPECT_NEAR(a.observed_sd, b.observed_sd, 1e-12) << a.name;
        EXPECT_NEAR(a.observed_fourth, b.observed_fourth, 1e-12) << a.name;
        EXPECT_TRUE(a.has_coverage) << a.name;
        EXPECT_EQ(a.coverage, b.coverage) << a.name;
    }

    EXPECT_FALSE(pool_runs(source, {2, 3}, pooled, failure, error));
    EXPECT_NE(error.find("run 3 has other variables or cases than run 2"), std::string::npos);
}

TEST(RunSeriesTest, ExactCurveIsTheSdOfTheLawAtEachN) {
    run_series series;
    // Only 5 and 50 have rows; the curve is also asked for at 7 and 20, so it must come from the
    // law and not from the runs. For a mean at n = 20 that is 1 / sqrt(20), about 0.2236.
    for (double n : {5.0, 50.0}) {
        series_row row;
        row.info.case_count = n;
        row.statistic.id = {statistic_kind::mean, 1, 0};
        row.statistic.has_population = true;
        series.rows.push_back(row);
    }
    const auto curve = exact_sd_curve(series, {5, 7, 20, 50});
    ASSERT_EQ(curve.size(), 4u);
    for (const auto& [n, sd] : curve)
        EXPECT_NEAR(sd, 1 / std::sqrt(n), 1e-15) << n;
    // Correlations of two population values lie on no one curve.
    for (series_row& row : series.rows)
        row.statistic.id = {statistic_kind::correlation, 1, 2};
    // The spread of a correlation depends on its population value as well as on n, so rows at 0.5
    // and 0.3 must give an empty curve.
    series.rows[0].statistic.population = 0.5;
    series.rows[1].statistic.population = 0.3;
    EXPECT_TRUE(exact_sd_curve(series, {5, 50}).empty());
    // With both rows at 0.3 a single law holds again, and point 1 must be its sd at 50 cases.
    series.rows[0].statistic.population = 0.3;
    ASSERT_EQ(exact_sd_curve(series, {5, 50}).size(), 2u);
    EXPECT_DOUBLE_EQ(exact_sd_curve(series, {5, 50})[1].second,
                     make_exact_distribution(statistic_kind::correlation, 50, 0.3).sd);
}

}  // namespace
}  // namespace kestrune::summary
