#include <gtest/gtest.h>

#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

// With no input the title screen's key wait ends the run at its normal end: exit status 0 and
// no file is created.
TEST(MainTest, EmptyRedirectedInputEndsNormallyWithoutFiles) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    const process_result result = run_process({KESTRUNE_BINARY}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.signal_number, 0);
    EXPECT_TRUE(read_file(dir.file("data.out")).empty());
    EXPECT_TRUE(read_file(dir.file("stats.out")).empty());
}

}  // namespace
}  // namespace kestrune::testing
