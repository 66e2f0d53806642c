// The program's command line: --help and --version answer at once and exit 0, before any
// terminal set-up or file; every other argument is ignored and the run is the usual one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";
// Enough input for a whole run: a run that was wrongly started would leave data.out.
const std::string whole_run = "x1\r2\r5\r0.5\r";

// The caller owns the directory, so the files a run leaves there can still be checked after this
// returns. The program's path goes in as argv[0] and the given arguments follow it in order; the
// fixed clock makes a full run repeatable enough to compare byte for byte.
process_result run_with_arguments(const temporary_directory& dir,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input) {
    std::vector<std::string> argv = {KESTRUNE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_options options;
    options.directory = dir.path();
    options.input = input;
    options.environment = fixed_clock_environment();
    return run_process(argv, options);
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutARun) {
    const std::string version = std::string("kestrune ") + program_version + "\n";
    struct option_case {
        std::vector<std::string> arguments;
        bool help;  // the usage text, else the version line
    };
    const option_case cases[] = {
        {{"--help"}, true},
        {{"--version"}, false},
        // The first of the two decides; arguments around them are ignored.
        {{"--version", "--help"}, false},
        {{"-x", "--help", "--version"}, true},
    };
    for (const option_case& c : cases) {
        // A new directory for each case, so that an output file left by one case cannot fail the
        // next.
        temporary_directory dir;
        const process_result r = run_with_arguments(dir, c.arguments, whole_run);
        // First and last argument only: the fourth case reads "-x --version", and a lone option
        // appears twice.
        const std::string label = c.arguments[0] + " " + c.arguments.back();
        EXPECT_EQ(r.exit_status, 0) << label;
        if (c.help) {
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // text after the first line is free to change.
            EXPECT_EQ(r.output.rfind("Usage: kestrune [--help | --version]\n", 0), 0u) << label;
            EXPECT_NE(r.output.find("data.out"), std::string::npos) << label;
            EXPECT_NE(r.output.find("man kestrune"), std::string::npos) << label;
        } else {
            // Equality, not a search: a title screen or prompt around the version line would fail
            // here.
            EXPECT_EQ(r.output, version) << label;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("data.out"))) << label;
        EXPECT_FALSE(std::filesystem::exists(dir.file("stats.out"))) << label;
    }
}

TEST(CommandLineTest, TheUsageFitsAnEightyColumnTerminal) {
    temporary_directory dir;
    const std::string usage = run_with_arguments(dir, {"--help"}, "").output;
    std::size_t start = 0;
    // Each pass takes one line and steps past its line feed; an empty usage text would pass
    // without a check.
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // Has to be an assertion that leaves the test: with npos, end + 1 wraps to 0 and the loop
        // would start over without end.
        ASSERT_NE(end, std::string::npos) << "no final line end";
        // The line feed is not counted, so a line of exactly 80 bytes passes and one of 81 fails.
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

TEST(CommandLineTest, AnAnswerTheStandardOutputCannotTakeExitsOne) {
    for (const char* option : {"--help", "--version"}) {
        temporary_directory dir;
        process_options options;
        options.directory = dir.path();
        // Every write to /dev/full fails for lack of space. The shell receives the program as $0
        // and the option as $1, which spares any quoting, and exec puts the program in the shell's
        // place, so the status is the program's own.
        const process_result r = run_process(
            {"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", KESTRUNE_BINARY, option}, options);
        EXPECT_EQ(r.exit_status, 1) << option;
    }
}

TEST(CommandLineTest, OtherArgumentsAreIgnored) {
    temporary_directory dir;
    const std::string expected = examples + "expected/three-variables/";
    // Near misses of the two options, and the name of an output file. The expected files are those
    // that examples_test.cc compares with a run without arguments, so any effect of an argument
    // shows as a difference.
    const process_result r = run_with_arguments(dir, {"-h", "--versions", "help", "stats.out"},
                                                read_file(examples + "three-variables.txt"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, read_file(expected + "transcript.txt"));
    EXPECT_EQ(read_file(dir.file("data.out")), read_file(expected + "data.out"));
    EXPECT_EQ(read_file(dir.file("stats.out")), read_file(expected + "stats.out"));
}

}  // namespace
}  // namespace kestrune::testing
