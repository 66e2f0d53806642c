// The program's command line: --help (-h) and --version (-V) answer at once and exit 0, before
// any terminal set-up or file; every other argument is ignored and the run is the usual one.
// The companions' help texts open as kestrune's does, within 80 columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing::command_line_test {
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
        {{"-h"}, true},
        {{"-V"}, false},
        // The first of the two decides; arguments around them are ignored.
        {{"--version", "--help"}, false},
        {{"-x", "--help", "--version"}, true},
        {{"help", "-V", "-h"}, false},
    };
    for (const option_case& c : cases) {
        temporary_directory dir;
        const process_result r = run_with_arguments(dir, c.arguments, whole_run);
        const std::string label = c.arguments[0] + " " + c.arguments.back();
        EXPECT_EQ(r.exit_status, 0) << label;
        if (c.help) {
            EXPECT_EQ(r.output.rfind("Usage: kestrune [-h | --help | -V | --version]\n", 0), 0u)
                << label;
            EXPECT_NE(r.output.find("data.out"), std::string::npos) << label;
            EXPECT_NE(r.output.find("man kestrune"), std::string::npos) << label;
            EXPECT_NE(r.output.find("kestrune-run"), std::string::npos) << label;
            EXPECT_NE(r.output.find("kestrune-summary"), std::string::npos) << label;
        } else {
            EXPECT_EQ(r.output, version) << label;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("data.out"))) << label;
        EXPECT_FALSE(std::filesystem::exists(dir.file("stats.out"))) << label;
    }
}

// kestrune's whole usage; of the companions' (laid out by CLI11), the paragraph that opens it.
TEST(CommandLineTest, TheUsageFitsAnEightyColumnTerminal) {
    const struct {
        const char* program;
        bool whole;  // every line, else those before the first blank line
    } programs[] = {{KESTRUNE_BINARY, true}, {RUN_BINARY, false}, {SUMMARY_BINARY, false}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        temporary_directory dir;
        process_options options;
        options.directory = dir.path();
        const process_result r = run_process({p.program, "--help"}, options);
        EXPECT_EQ(r.exit_status, 0);
        const std::string& usage = r.output;
        const std::size_t blank = usage.find("\n\n");
        const std::size_t checked = p.whole ? usage.size() : blank;
        ASSERT_NE(checked, std::string::npos) << usage;
        std::size_t start = 0;
        while (start < checked) {
            const std::size_t end = usage.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "no final line end";
            EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
            start = end + 1;
        }
    }
}

TEST(CommandLineTest, TheCompanionsAnswerMinusVWithTheirVersion) {
    for (const char* program : {RUN_BINARY, SUMMARY_BINARY}) {
        temporary_directory dir;
        process_options options;
        options.directory = dir.path();
        const process_result shorter = run_process({program, "-V"}, options);
        const process_result longer = run_process({program, "--version"}, options);
        EXPECT_EQ(shorter.exit_status, 0) << program;
        EXPECT_EQ(shorter.output, longer.output) << program;
        EXPECT_NE(shorter.output.find(program_version), std::string::npos) << program;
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
    const process_result r = run_with_arguments(dir, {"-x", "--versions", "help", "stats.out"},
                                                read_file(examples + "three-variables.txt"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, read_file(expected + "transcript.txt"));
    EXPECT_EQ(read_file(dir.file("data.out")), read_file(expected + "data.out"));
    EXPECT_EQ(read_file(dir.file("stats.out")), read_file(expected + "stats.out"));
}

}  // namespace
}  // namespace kestrune::testing::command_line_test
