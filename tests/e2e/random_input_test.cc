// The whole program on random redirected input: whatever the bytes, the run ends by itself with
// exit status 0 (a normal end, a run-time error stop, a break or the end of the input) within a
// few seconds. Each run has a file size limit of 512 KiB (ulimit -f), so that an input that
// happens to ask for a long run ends with "Disk full" instead of filling the real disk; unlike a
// small tmpfs, the limit needs no privilege.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::random_input_test {
namespace {

// Bytes weighted towards what makes entries: digits, Enter, points, signs and blanks.
std::string random_input(std::mt19937& source) {
    std::uniform_int_distribution<int> length(1, 80);
    std::uniform_int_distribution<int> choice(0, 99);
    std::uniform_int_distribution<int> digit('0', '9');
    std::uniform_int_distribution<int> any(0, 255);
    std::string input;
    for (int count = length(source); count > 0; --count) {
        const int pick = choice(source);
        char byte = 0;
        if (pick < 35) {
            byte = static_cast<char>(digit(source));
        } else if (pick < 50) {
            byte = '\r';
        } else if (pick < 55) {
            byte = '\n';
        } else if (pick < 60) {
            byte = '.';
        } else if (pick < 65) {
            byte = '-';
        } else if (pick < 70) {
            byte = ' ';
        } else {
            byte = static_cast<char>(any(source));
        }
        input.push_back(byte);
    }
    return input;
}

// The sanitizer build, whose runs take three times as long, runs the first 60 of the inputs:
// their memory faults would show there in any of them, their outcomes in the normal build.
constexpr int random_runs = normal_or_sanitized(200, 60);

TEST(RandomInputTest, EveryRunEndsWithStatusZero) {
    temporary_directory dir;
    std::mt19937 source(20260101);
    for (int run = 0; run < random_runs; ++run) {
        const std::string input = random_input(source);
        const std::string run_dir = dir.file("run");
        std::filesystem::create_directory(run_dir);
        process_options options;
        options.directory = run_dir;
        options.input = input;
        options.environment = fixed_clock_environment();
        options.timeout_seconds = 10.0;
        const process_result result = run_process(
            {"/bin/sh", "-c", "ulimit -f 1024 && exec \"$0\"", KESTRUNE_BINARY}, options);
        EXPECT_EQ(result.signal_number, 0) << ::testing::PrintToString(input);
        EXPECT_EQ(result.exit_status, 0) << ::testing::PrintToString(input);
        std::filesystem::remove_all(run_dir);
    }
}

// A read error on the redirected input (here: it is a directory) counts as its end: at the
// title screen the run ends as at its normal end.
TEST(RandomInputTest, ReadErrorOnTheInputCountsAsItsEnd) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const process_result result =
        run_process({"/bin/sh", "-c", std::string("exec \"$0\" < /"), KESTRUNE_BINARY}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.output.find(" Press any key to continue \r\n"), std::string::npos);
    EXPECT_EQ(result.output.find("Enter the number"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("data.out")));
}

}  // namespace
}  // namespace kestrune::testing::random_input_test
