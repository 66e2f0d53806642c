// Whole runs of the program with redirected input and output: the dialogue as the transcript
// shows it, the stops inside an entry and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing::dialogue_test {
namespace {

struct run_outcome {
    std::string transcript;
    int exit_status;
    bool data_out_exists;
    bool stats_out_exists;
};

// One run in a fresh directory under a fixed clock; the first byte answers the title screen.
run_outcome run_with_input(const std::string& input) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.input = input;
    options.environment = fixed_clock_environment();
    const process_result result = run_process({KESTRUNE_BINARY}, options);
    return {result.output, result.exit_status, std::filesystem::exists(dir.file("data.out")),
            std::filesystem::exists(dir.file("stats.out"))};
}

const std::string title_end = " Press any key to continue \r\n\r\n";

TEST(DialogueTest, AcceptedDialogueThenTheReportsAndTheBlankedStatusLine) {
    const run_outcome run = run_with_input("x2\r2\r5\r0.5\r");
    EXPECT_EQ(run.exit_status, 0);
    const std::string dialogue = title_end +
                                 "Enter the number of samples  :  ? 2\r\n"
                                 "Enter the number of variables:  ? 2\r\n"
                                 "Enter the number of cases:      ? 5\r\n"
                                 "\r\n"
                                 "Population Correlation between X 1  and  X 2 :  ? 0.5\r\n"
                                 " *** Please wait *** \r\n";
    EXPECT_NE(run.transcript.find(dialogue), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("Sample 1  of  2 \r\nSample Size =  5 \r\n"), std::string::npos);
    EXPECT_NE(run.transcript.find("Sample 2  of  2 \r\nSample Size =  5 \r\n"), std::string::npos);
    const std::string blanked = std::string(20, ' ') + "\r\n";
    ASSERT_GE(run.transcript.size(), blanked.size());
    EXPECT_EQ(run.transcript.substr(run.transcript.size() - blanked.size()), blanked);
}

TEST(DialogueTest, RedoFromStartAndARefusedCorrelation) {
    const run_outcome run = run_with_input("x0\rtwo\r11\r2\r1E39\r2.5%\r5\r1.5\r-0.25\r");
    EXPECT_EQ(run.exit_status, 0);
    const std::string dialogue =
        "Enter the number of variables:  ? two\r\n"
        "\r\n"
        "Redo from start\r\n"
        "Enter the number of variables:  ? 11\r\n"
        "Enter the number of variables:  ? 2\r\n"
        "Enter the number of cases:      ? 1E39\r\n"
        "\r\n"
        "Overflow\r\n"
        "Redo from start\r\n"
        "Enter the number of cases:      ? 2.5%\r\n"
        "\r\n"
        "Type mismatch\r\n"
        "Redo from start\r\n"
        "Enter the number of cases:      ? 5\r\n"
        "\r\n"
        "Population Correlation between X 1  and  X 2 :  ? 1.5\r\n"
        "Population Correlation between X 1  and  X 2 :  ? -0.25\r\n";
    EXPECT_NE(run.transcript.find(dialogue), std::string::npos) << run.transcript;
    // No sample: the status line is shown and blanked at once, and no file is made.
    EXPECT_EQ(run.transcript.find("Sample "), std::string::npos);
    EXPECT_FALSE(run.data_out_exists);
    EXPECT_FALSE(run.stats_out_exists);
}

// No sample shortens nothing before the loop: every question is asked and the matrix is still
// factored, so a contradictory one still stops the run, and no file is made.
TEST(DialogueTest, NoSampleStillAsksEveryCorrelationAndFactorsTheMatrix) {
    const run_outcome run = run_with_input("x0\r3\r1\r-0.9\r-0.9\r-0.9\r");
    EXPECT_EQ(run.exit_status, 0);
    const std::string end =
        "Population Correlation between X 2  and  X 3 :  ? -0.9\r\n"
        "\r\n"
        "Illegal function call in module KESTRUNE at address ";
    EXPECT_NE(run.transcript.find(end), std::string::npos) << run.transcript;
    EXPECT_FALSE(run.data_out_exists);
    EXPECT_FALSE(run.stats_out_exists);
}

// Ctrl-C is an ordinary key at the title screen. Lines ending in CR LF: every CR ends an entry,
// the LF is no key.
TEST(DialogueTest, CrLfLinesAreEntriesOfTheirOwn) {
    const run_outcome run = run_with_input(
        "\x03"
        "0\r\n1\r\n3\r\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.transcript.find("Enter the number of samples  :  ? 0\r\n"
                                  "Enter the number of variables:  ? 1\r\n"
                                  "Enter the number of cases:      ? 3\r\n"),
              std::string::npos)
        << run.transcript;
}

TEST(DialogueTest, StopsInsideAnEntry) {
    struct row {
        const char* what;
        std::string input;
        std::string ending;  // the end of the transcript
    };
    const row rows[] = {
        {"input ends in an entry", "x2\r2",
         "Enter the number of variables:  ? 2\r\nInput past end of file in module KESTRUNE at "
         "address "},
        {"break with the cursor inside the entry", "x2\r12\x0b\x03",
         "Enter the number of variables:  ? 12*Break*"},
        {"input ends at the title screen", "", title_end},
        // Line feeds alone end no entry: an answers file with LF line ends is one entry.
        {"answers with LF line ends", "x2\n3\n100\n",
         "Enter the number of samples  :  ? 23100\r\nInput past end of file in module KESTRUNE "
         "at address "},
    };
    for (const row& r : rows) {
        const run_outcome run = run_with_input(r.input);
        EXPECT_EQ(run.exit_status, 0) << r.what;
        std::string tail = run.transcript;
        // The report's address is different in every build.
        const std::size_t address = tail.rfind(" at address ");
        if (address != std::string::npos) {
            EXPECT_EQ(tail.size(), address + 12 + 9 + 2) << r.what;
            tail = tail.substr(0, address + 12);
        }
        ASSERT_GE(tail.size(), r.ending.size()) << r.what;
        EXPECT_EQ(tail.substr(tail.size() - r.ending.size()), r.ending) << r.what;
        EXPECT_EQ(run.transcript.find("Hit any key"), std::string::npos) << r.what;
    }
}

}  // namespace
}  // namespace kestrune::testing::dialogue_test
