/*
 * Checks the error stop from two sides: the message lookup and the mapping from call site to
 * address are called directly, while the full report is read from the output of a separate probe
 * process.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/errors.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

TEST(ErrorStopTest, MessagesOfTheRaisedNumbers) {
    struct row {
        int number;
        const char* message;
    };
    // The last two rows, 0 and 200, pin the fallback text for numbers that have no message of
    // their own.
    const row rows[] = {
        {5, "Illegal function call"},    {6, "Overflow"},
        {11, "Division by zero"},        {25, "Device fault"},
        {52, "Bad file name or number"}, {55, "File already open"},
        {57, "Device I/O error"},        {61, "Disk full"},
        {62, "Input past end of file"},  {67, "Too many files"},
        {68, "Device unavailable"},      {70, "Permission denied"},
        {71, "Disk not ready"},          {72, "Disk-media error"},
        {75, "Path/File access error"},  {76, "Path not found"},
        {0, "Unprintable error"},        {200, "Unprintable error"},
    };
    for (const row& r : rows)
        EXPECT_EQ(error_message(r.number), r.message) << r.number;
}

TEST(ErrorStopTest, DifferentSitesShowDifferentAddresses) {
    // Both sites lie in one function, so the segment must agree and the offset alone tells them
    // apart.
    const fault_location here = locate(code_location::current());
    const fault_location next_line = locate(code_location::current());
    EXPECT_EQ(here.segment, next_line.segment);
    EXPECT_NE(here.offset, next_line.offset);
}

// The stop seen from outside: the report alone on the redirected output, no key wait, exit 0.
TEST(ErrorStopTest, RedirectedReportIsExactAndNeedsNoKey) {
    const process_result result = run_process({FAULT_PROBE, "one_by_zero"}, {});
    EXPECT_EQ(result.exit_status, 0);
    const std::string prefix = "\r\nDivision by zero in module KESTRUNE at address ";
    // 49 prefix characters, 9 for an address like 0000:0000 and 2 for the line end make 60; a
    // mismatch ends the test here, since size() - 2 below would wrap on empty output.
    ASSERT_EQ(result.output.size(), prefix.size() + 9 + 2);
    EXPECT_EQ(result.output.substr(0, prefix.size()), prefix);
    EXPECT_EQ(result.output.substr(result.output.size() - 2), "\r\n");
    EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::testing
