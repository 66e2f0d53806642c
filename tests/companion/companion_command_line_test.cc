// The command line both companions share: control bytes escaped in messages, counts with their
// nouns, and one --corr reader, so that kestrune-run and kestrune-summary take and refuse the
// same texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/command_line.h"
#include "tests/support/run_process.h"

namespace kestrune::companion {
namespace {

using testing::process_result;
using testing::run_process;

TEST(CommandLineTest, ControlBytesAreShownEscapedAndLineFeedsKept) {
    EXPECT_EQ(escaped("plain name.csv"), "plain name.csv");
    EXPECT_EQ(escaped("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(escaped("tab\there\rcr"), "tab\\there\\rcr");
    EXPECT_EQ(escaped(std::string("nul\0del\x7f", 8)), "nul\\x00del\\x7f");
    EXPECT_EQ(escaped("back\\slash"), "back\\\\slash");
    EXPECT_EQ(escaped("two\nlines"), "two\nlines");
    EXPECT_EQ(escaped("\xcf\x81 stays"), "\xcf\x81 stays");  // UTF-8 is no control
}

TEST(CommandLineTest, CountsTakeTheirNounInTheSingularForOne) {
    EXPECT_EQ(count_of(0, "run"), "0 runs");
    EXPECT_EQ(count_of(1, "correlation"), "1 correlation");
    EXPECT_EQ(count_of(45, "correlation"), "45 correlations");
}

// One --corr text to both companions: the run's check (nothing written; status 1 when the matrix
// would stop the run) and the summary of a run of three variables; each must take it, or each
// refuse it with status 2.
TEST(CommandLineTest, BothCompanionsTakeAndRefuseTheSameCorrelationTexts) {
    const std::string stats =
        std::string(KESTRUNE_SOURCE_DIR) + "/examples/expected/three-variables/stats.out";
    struct text_case {
        const char* corr;
        bool taken;
    };
    const text_case cases[] = {
        {"0.5,0.3,0.2", true},    {"&H0,0.3,0.2", true},   {"+0.5, 0.3 ,\t0.2", true},
        {"1.00000001,0,0", true}, {"-.5,-0.25E0,0", true}, {"0.5,,0.2", false},
        {"0.5,0.3,1.5", false},   {"0.5,0.3,x", false},    {"0.5,0.3,0.2,", false},
        {"0.5;0.3;0.2", false},   {"nan,0,0", false},      {"0.5,0.3", false},
    };
    testing::temporary_directory dir;
    testing::process_options options;
    options.directory = dir.path();
    for (const text_case& c : cases) {
        const process_result run = run_process({RUN_BINARY, "--samples", "1", "--variables", "3",
                                                "--cases", "5", "--corr", c.corr, "--check"},
                                               options);
        const process_result summary =
            run_process({SUMMARY_BINARY, "--corr", c.corr, stats}, options);
        EXPECT_EQ(run.exit_status == 2, !c.taken) << c.corr << "\n" << run.output;
        EXPECT_EQ(summary.exit_status, c.taken ? 0 : 2) << c.corr << "\n" << summary.output;
    }
}

}  // namespace
}  // namespace kestrune::companion
