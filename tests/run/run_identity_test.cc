// For the same answers and the same start time kestrune-run's data.out and stats.out are byte
// for byte those of kestrune's dialogue, over a table of runs: fractional counts, 1, 8 and 10
// variables, every way of giving the matrix, a stopped run, and the seed in its three forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run/run_support.h"

namespace kestrune::testing::run_identity_test {
namespace {

// Runs kestrune-run on a set of options and compares the bytes of data.out and stats.out with
// those of the dialogue program, run on the matching answers in a directory of its own, or with
// stored results. A table pairs options with answers, and one helper carries out each of its rows.
// The other tests set up what the helper does not: a run that takes its start time from the clock
// or from a seed, an answers file, and directories that already hold text. The start time links
// the two sides: both must use the same one, since the data depend on it.
struct identity_case {
    const char* name;
    std::vector<std::string> options;  // kestrune-run's, after --start-time
    // Samples, variables and cases come first, then one correlation for each pair, row by row
    // through the upper triangle: for 3 variables the pairs (1,2), (1,3), (2,3). What a row's
    // options give in short, such as a structure, has to be written out here value by value.
    std::vector<std::string> entries;  // kestrune's answers
    const char* time;
    int status;  // kestrune-run's exit status
};

// Each side gets a fresh directory, because both programs append to files they find. The program's
// files are the expected ones, so a difference is reported against kestrune-run.
void expect_same_files(const identity_case& c) {
    temporary_directory companion;
    temporary_directory program;
    std::vector<std::string> args = {"--start-time", c.time};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const process_result made = run_companion(companion.path(), args);
    EXPECT_EQ(made.exit_status, c.status) << c.name << "\n" << made.output;
    const process_result typed = run_program(program.path(), c.entries, c.time);
    // The program is expected to end with 0 even in the row whose run stops and where kestrune-run
    // gives 1; that is why c.status is not used here.
    EXPECT_EQ(typed.exit_status, 0) << c.name;
    // For the row that stops, this compares what both sides had written up to the stop.
    for (const char* file : {"data.out", "stats.out"}) {
        const std::string expected = read_file(program.file(file));
        EXPECT_EQ(read_file(companion.file(file)), expected) << c.name << ": " << file;
    }
    // Every run of the table writes something: an empty pair of files proves nothing.
    EXPECT_FALSE(read_file(program.file("data.out")).empty()) << c.name;
}

TEST(RunIdentityTest, FilesEqualTheDialoguesForTheSameAnswersAndStartTime) {
    // The file mixes blanks and commas and includes the diagonal. Read by rows it gives 0.4 for
    // pair (2,1), then 0.2 and 0.1 for (3,1) and (3,2), which for three variables is also the
    // order of the typed answers. It lies outside the two run directories, as those do not exist
    // until the helper makes them.
    write_file(std::string(::testing::TempDir()) + "/lower.txt", "1\n0.4 1\n0.2, 0.1, 1\n");
    const std::string lower = std::string(::testing::TempDir()) + "/lower.txt";
    // In ar1:0.5 variables k apart correlate by 0.5 to the power k, so ten variables take 9 + 8 +
    // ... + 1 = 45 answers, and the first nine fall from 0.5 to 0.001953125. A fractional count
    // runs as its whole part: 3.7 variables are 3, which is why that row has three correlations.
    const identity_case cases[] = {
        {"three variables",
         {"--samples", "2", "--variables", "3", "--cases", "100", "--corr", "0.5,0.3,0.2"},
         {"2", "3", "100", "0.5", "0.3", "0.2"},
         "12:00:00.00",
         0},
        {"fractional counts, blanks after commas",
         {"--samples", "2.5", "--variables", "3.7", "--cases", "20.9", "--corr", "0.5, 0.3, 0.2"},
         {"2.5", "3.7", "20.9", "0.5", "0.3", "0.2"},
         "09:30:15.27",
         0},
        {"one variable, no correlation",
         {"--samples", "3", "--variables", "1", "--cases", "10"},
         {"3", "1", "10"},
         "23:59:59.99",
         0},
        {"a negative first value, radix and exponent forms",
         {"--samples", "&H2", "--variables", "3", "--cases", "1E1", "--corr", "-0.5,.2,-.1"},
         {"&H2", "3", "1E1", "-0.5", ".2", "-.1"},
         "00:00:00.00",
         0},
        {"ten variables as ar1:0.5",
         {"--samples", "2", "--variables", "10", "--cases", "30", "--structure", "ar1:0.5"},
         {"2",       "10",       "30",        "0.5",        "0.25",        "0.125",      "0.0625",
          "0.03125", "0.015625", "0.0078125", "0.00390625", "0.001953125", "0.5",        "0.25",
          "0.125",   "0.0625",   "0.03125",   "0.015625",   "0.0078125",   "0.00390625", "0.5",
          "0.25",    "0.125",    "0.0625",    "0.03125",    "0.015625",    "0.0078125",  "0.5",
          "0.25",    "0.125",    "0.0625",    "0.03125",    "0.015625",    "0.5",        "0.25",
          "0.125",   "0.0625",   "0.03125",   "0.5",        "0.25",        "0.125",      "0.0625",
          "0.5",     "0.25",     "0.125",     "0.5",        "0.25",        "0.5"},
         "18:30:00.50",
         0},
        {"eight variables as exchangeable:0.3, the narrow field",
         {"--samples", "2", "--variables", "8", "--cases", "15", "--structure", "exchangeable:0.3"},
         [] {
             // Eight variables have 8 * 7 / 2 = 28 pairs, all with the same value. The number of
             // answers has to match the number of pairs, as the program takes them one after
             // another.
             std::vector<std::string> e = {"2", "8", "15"};
             e.insert(e.end(), 28, "0.3");
             return e;
         }(),
         "07:15:42.03",
         0},
        {"five variables as toeplitz:0.5,0.3,0.1, the last lag 0",
         {"--samples", "2", "--variables", "5", "--cases", "25", "--structure",
          "toeplitz:0.5,0.3,0.1"},
         {"2", "5", "25", "0.5", "0.3", "0.1", "0", "0.5", "0.3", "0.1", "0.5", "0.3", "0.5"},
         "14:00:00.00",
         0},
        {"seven variables, the widest wide line",
         {"--samples", "2", "--variables", "7", "--cases", "10", "--structure", "exchangeable:0.2"},
         [] {
             // Here 7 * 6 / 2 = 21 pairs. The lambda is called on the spot because a braced list
             // has no way to repeat a value.
             std::vector<std::string> e = {"2", "7", "10"};
             e.insert(e.end(), 21, "0.2");
             return e;
         }(),
         "03:03:03.03",
         0},
        {"no variable: empty lines and blocks without statistics",
         {"--samples", "2", "--variables", "0", "--cases", "3"},
         {"2", "0", "3"},
         "21:00:00.00",
         0},
        {"a lower triangle from a file",
         {"--samples", "2", "--variables", "3", "--cases", "12", "--corr-file", lower},
         {"2", "3", "12", "0.4", "0.2", "0.1"},
         "10:10:10.10",
         0},
        {"one case per sample stops in the first statistics",
         {"--samples", "3", "--variables", "2", "--cases", "1", "--corr", "0.5", "--allow-stop"},
         {"3", "2", "1", "0.5"},
         "12:00:00.00",
         1},
    };
    for (const identity_case& c : cases)
        expect_same_files(c);
}

// Without --start-time the run reads the clock as the program does; with --seed it reports the
// start time it chose, which the program, started then, follows.
TEST(RunIdentityTest, TheClockAndASeedGiveTheProgramsDataForTheStartTimeReported) {
    const std::vector<std::string> entries = {"2", "2", "40", "0.7"};
    const std::vector<std::string> counts = {"--samples", "2",  "--variables", "2",
                                             "--cases",   "40", "--corr",      "0.7"};
    temporary_directory clock_run;
    // No --start-time is passed, so the time can only come from the fixed clock; its time of day,
    // without the date, is what the program is given below.
    const process_result by_clock =
        run_companion(clock_run.path(), counts, fixed_clock_environment("2026-01-01 16:20:05.61"));
    EXPECT_EQ(by_clock.exit_status, 0) << by_clock.output;
    EXPECT_NE(by_clock.output.find("start time 16:20:05.61"), std::string::npos) << by_clock.output;
    temporary_directory program;
    run_program(program.path(), entries, "16:20:05.61");
    EXPECT_EQ(read_file(clock_run.file("data.out")), read_file(program.file("data.out")));

    temporary_directory seeded;
    std::vector<std::string> args = counts;
    args.insert(args.end(), {"--seed", "4660"});
    const process_result by_seed = run_companion(seeded.path(), args);
    const std::size_t at = by_seed.output.find("start time ");
    // This has to be an assertion: with npos the sum at + 11 would wrap round to 10, and the test
    // would go on with some unrelated piece of the output as its time.
    ASSERT_NE(at, std::string::npos) << by_seed.output;
    EXPECT_NE(by_seed.output.find(", seed 4660"), std::string::npos) << by_seed.output;
    // The label "start time " is 11 characters long, and so is a time such as 16:20:05.61.
    const std::string time = by_seed.output.substr(at + 11, 11);
    temporary_directory program_then;
    run_program(program_then.path(), entries, time);
    // The start time is not written anywhere in this test, so a mismatch prints it; the run can
    // then be repeated with it.
    EXPECT_EQ(read_file(seeded.file("data.out")), read_file(program_then.file("data.out"))) << time;
    EXPECT_EQ(read_file(seeded.file("stats.out")), read_file(program_then.file("stats.out")));
}

// An answers file is read as the program reads its redirected input: the files are those that
// the program's own run of the same file left under examples/expected/.
TEST(RunIdentityTest, AnswersFilesGiveTheExpectedFilesOfTheExamples) {
    const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";
    // The name serves twice, for the answers file and for the directory of its expected results.
    for (const char* name : {"three-variables", "ten-variables"}) {
        temporary_directory dir;
        // The dialogue is not run here. The stored files belong to one start time, so it has to be
        // given and cannot be left to the clock.
        const process_result made = run_companion(
            dir.path(),
            {"--answers", examples + name + ".txt", "--start-time", "12:00:00.00", "--quiet"});
        EXPECT_EQ(made.exit_status, 0) << made.output;
        for (const char* file : {"/data.out", "/stats.out"})
            EXPECT_EQ(read_file(dir.path() + file), read_file(examples + "expected/" + name + file))
                << name << file;
    }
}

// Files that earlier runs left, one ending in a byte 26: both programs write over the byte 26
// and behind the last line alike, as the library's appends do.
TEST(RunIdentityTest, AppendsBehindEarlierTextAndOverAByte26Alike) {
    temporary_directory companion;
    temporary_directory program;
    // Both directories must start with identical text, or the comparison at the end would show the
    // difference in the fixtures.
    for (const temporary_directory* dir : {&companion, &program}) {
        write_file(dir->file("data.out"), "an earlier line\r\n\x1a");
        write_file(dir->file("stats.out"), "an earlier block\r\n");
    }
    const process_result made =
        run_companion(companion.path(), {"--samples", "2", "--variables", "2", "--cases", "5",
                                         "--corr", "0.3", "--start-time", "12:34:56.78"});
    EXPECT_EQ(made.exit_status, 0) << made.output;
    run_program(program.path(), {"2", "2", "5", "0.3"}, "12:34:56.78");
    const std::string data = read_file(program.file("data.out"));
    // Equality alone would also hold if both sides kept the byte 26 or lost the earlier line, so
    // the program's file is first checked by itself. Searching backwards from position 0 can match
    // only at the start, which makes the next check a test of the prefix.
    EXPECT_EQ(data.find('\x1a'), std::string::npos);
    EXPECT_EQ(data.rfind("an earlier line\r\n", 0), 0u);
    EXPECT_EQ(read_file(companion.file("data.out")), data);
    EXPECT_EQ(read_file(companion.file("stats.out")), read_file(program.file("stats.out")));
}

}  // namespace
}  // namespace kestrune::testing::run_identity_test
