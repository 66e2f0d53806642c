// kestrune-run's refusals: each bad value gives a message naming the option, the value and what
// is allowed, exit status 2, and writes nothing; a run that the check says will stop is refused
// with status 1 unless --allow-stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "tests/run/run_support.h"

namespace kestrune::testing::run_options_test {
namespace {

// Drives kestrune-run with option lists that it should turn down, and checks the exit status, the
// wording and what is left in the directory. These three valid counts are the base to which most
// option lists are added. Status 2 marks options refused as such, while status 1 covers both a run
// refused by the check and one that started and stopped, so for status 1 the tests also look at
// the message and the files. Steps within a test share one directory, and later checks rely on
// what earlier steps did or did not write.
const std::vector<std::string> three = {"--samples", "2", "--variables", "3", "--cases", "10"};

// The base is taken by value, so the caller's list stays as it was and can be used for the next
// row.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST(RunOptionsTest, BadValuesNameTheOptionAndWhatIsAllowedAndWriteNothing) {
    temporary_directory dir;
    // Its third line has two values where a triangle with its diagonal needs three.
    write_file(dir.file("ragged.txt"), "1\n0.5 1\n0.2 1\n");
    // Pair (1,3) is 0.2 in the first line and 0.3 in the third. The conflict shows only once the
    // third line is read, hence the 3 after the file name in the expected message.
    write_file(dir.file("asymmetric.txt"), "1 0.5 0.2\n0.5 1 0.1\n0.3 0.1 1\n");
    write_file(dir.file("letters.txt"), "0.5\n0.2 zero\n");
    write_file(dir.file("a-file"), "");
    // A valid triangle without its diagonal, so the row that names it as --record as well can be
    // refused only for using one file twice.
    write_file(dir.file("lower.txt"), "0.5\n0.3 0.2\n");
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0777), 0);
    struct refusal {
        std::vector<std::string> args;
        // A part of the output, not the whole of it.
        const char* message;
    };
    // Rows that add 0.5,0.3,0.2 to the three counts describe a complete run, so the refusal must
    // come from the option after them. Three variables have 3 * 2 / 2 = 3 pairs, so two
    // correlations are too few; they lie at most 2 apart, so toeplitz takes at most 2 values. 1E39
    // exceeds the largest single precision number, about 3.4E38.
    const refusal refusals[] = {
        {with(three, {"--corr", "0.5,1.5,0.2"}),
         "--corr value 2: \"1.5\" is not a correlation: allowed -1 to 1"},
        {with(three, {"--corr", "0.5,0.3"}), "gives 2 correlations; 3 variables have 3 pairs"},
        {with(three, {"--corr", "0.5,,0.2"}), "an empty value"},
        {{"--samples", "2", "--variables", "11", "--cases", "10"},
         "--variables 11: allowed at most 10 variables"},
        {{"--samples", "2", "--variables", "10.5", "--cases", "10"},
         "--variables 10.5: allowed at most 10 variables; a count is compared as entered, and "
         "10.5 is beyond it (a fraction within the bound runs as its whole part)"},
        {{"--samples", "2", "--variables", "1", "--cases", "1001"},
         "--cases 1001: allowed at most 1000 cases"},
        {{"--samples", "many", "--variables", "1", "--cases", "10"},
         "--samples \"many\": not a number"},
        {{"--samples", "16777216", "--variables", "1", "--cases", "10"},
         "--samples 16777216: allowed a number below 16777216"},
        {{"--samples", "1E39", "--variables", "1", "--cases", "10"},
         "--samples 1E39: beyond single precision"},
        {three, "3 variables need their correlations"},
        {with(three, {"--corr-file", "ragged.txt"}),
         "ragged.txt: 3 lines of values do not make the correlation matrix of 3 variables"},
        {with(three, {"--corr-file", "asymmetric.txt"}),
         "asymmetric.txt:3: the matrix is not symmetric: pair (1,3)"},
        {with(three, {"--corr-file", "letters.txt"}), "letters.txt:2: \"zero\" is not a number"},
        {with(three, {"--corr-file", "missing.txt"}), "missing.txt: cannot be read"},
        // Read no further than an answers file: a device is not read for ever.
        {with(three, {"--corr-file", "/dev/zero"}), "/dev/zero: larger than 65536 bytes"},
        {with(three, {"--structure", "ar2:0.5"}),
         "--structure \"ar2:0.5\": allowed exchangeable:R"},
        {with(three, {"--structure", "toeplitz:0.5,0.3,0.1"}), "at most 2 values"},
        {with(three, {"--structure", "exchangeable:-1.2"}), "\"-1.2\" is not a correlation"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--seed", "70000"}),
         "--seed 70000: allowed a whole number from 0 to 65535"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--seed", "12x"}), "--seed 12x: allowed"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--start-time", "24:00:00.00"}),
         "--start-time 24:00:00.00: allowed a time of day"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--dir", "a-file/sub"}),
         "--dir a-file/sub: a-file is not a directory"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--dir", "a-file"}),
         "--dir a-file: a-file is not a directory"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--seed", ""}), "--seed \"\": allowed"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--start-time", ""}),
         "--start-time \"\": allowed a time of day"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--record", "data.out"}),
         "--record data.out is the run's ./data.out; it is never written over"},
        // The run's files and the outputs are told apart whether or not they exist yet.
        {with(three, {"--corr", "0.5,0.3,0.2", "--cases-csv", "stats.out"}),
         "--cases-csv stats.out is the run's ./stats.out"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--dir", "d", "--record", "d/./stats.out"}),
         "--record d/./stats.out is the run's d/stats.out"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--record", "r", "--cases-csv", "./r"}),
         "--record r and --cases-csv ./r are the same file"},
        {with(three, {"--corr-file", "lower.txt", "--record", "./lower.txt"}),
         "--record ./lower.txt is --corr-file lower.txt"},
        {with(three, {"--corr", "0.5", "--structure", "ar1:0.5"}), "excludes"},
        {{"--variables", "1", "--cases", "10"}, "--samples is required (or --answers FILE)"},
        {{"--answers", "missing.txt"}, "--answers missing.txt: No such file or directory"},
        {{"--answers", "ragged.txt", "--samples", "2"}, "excludes"},
        {with(three, {"--corr", "0.5,0.3,0.2", "--bogus"}), "--bogus"},
        // A control byte of a value is shown, never sent to the terminal.
        {{"--samples", "\x1b[2J", "--variables", "1", "--cases", "10"},
         "--samples \"\\x1b[2J\": not a number"},
    };
    // With data.out present and stats.out absent, the rows that name them as outputs cover both an
    // existing and a missing file.
    write_file(dir.file("data.out"), "");
    for (const refusal& r : refusals) {
        const process_result result = run_companion(dir.path(), r.args);
        EXPECT_EQ(result.exit_status, 2) << r.message << "\n" << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        // Checked for each row, though one alone passes an escape byte: there the output must show
        // it as the four characters \x1b.
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
    }
    // Nothing was written: the directory holds the fixtures alone, data.out still empty.
    std::size_t entries = 0;
    // The iterator does not descend, so d counts as one entry: five text files, d and data.out
    // make 7. A file written inside d would go unnoticed here, which is why d is checked
    // separately.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 7u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("d")));
    EXPECT_EQ(read_file(dir.file("data.out")), "");
}

// Refused by the check, exit 1, nothing written, the nearest matrix offered; --allow-stop runs it
// and the program's own line is on the standard output with the reason.
TEST(RunOptionsTest, ARunThatWillStopIsRefusedUnlessAllowed) {
    temporary_directory dir;
    // Each value lies within -1 to 1, so the options themselves are accepted. Together they are
    // impossible: the determinant is 1 + 2 * (-0.729) - 3 * 0.81 = -2.888, and a correlation
    // matrix cannot have a negative one.
    const std::vector<std::string> impossible = with(three, {"--corr", "-0.9,-0.9,-0.9"});
    const process_result refused = run_companion(dir.path(), impossible);
    EXPECT_EQ(refused.exit_status, 1) << refused.output;
    EXPECT_NE(refused.output.find("refused: the run stops with \"Illegal function call\""),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("the nearest correlation matrix: --corr "), std::string::npos);
    // This has to come before the allowed run, which uses the same directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("data.out")));

    // The exit status is 1 again, the same as for the refusal, so only the text shows that the run
    // took place this time.
    const process_result allowed = run_companion(dir.path(), with(impossible, {"--allow-stop"}));
    EXPECT_EQ(allowed.exit_status, 1) << allowed.output;
    EXPECT_NE(allowed.output.find("Illegal function call in module KESTRUNE at address"),
              std::string::npos)
        << allowed.output;
    EXPECT_NE(allowed.output.find("the run stopped"), std::string::npos) << allowed.output;

    // A stop that no check can foresee: a directory where data.out should be. The program's
    // line and the reason, status 1, and the record says how the run ended.
    ::mkdir(dir.file("data.out").c_str(), 0777);
    // This matrix is possible, with a determinant of 1 + 0.06 - 0.38 = 0.68, so the check lets the
    // run start without --allow-stop. The record goes to a file of its own, which the directory in
    // the place of data.out does not block.
    const process_result blocked =
        run_companion(dir.path(), with(three, {"--corr", "0.5,0.3,0.2", "--record", "run.json"}));
    EXPECT_EQ(blocked.exit_status, 1) << blocked.output;
    EXPECT_NE(blocked.output.find("Path/File access error in module KESTRUNE"), std::string::npos)
        << blocked.output;
    EXPECT_NE(read_file(dir.file("run.json"))
                  .find("\"outcome\": {\"end\": \"stopped\", \"message\": \"Path/File access "
                        "error\""),
              std::string::npos)
        << read_file(dir.file("run.json"));
}

TEST(RunOptionsTest, HelpAndVersion) {
    temporary_directory dir;
    const process_result help = run_companion(dir.path(), {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Only the presence of the names is checked, so the help text can be reworded freely.
    for (const char* option : {"--samples", "--corr-file", "--structure", "--seed", "--check",
                               "--record", "--cases-csv", "--allow-stop"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    const process_result version = run_companion(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // The whole output is compared, so an extra line or a missing line feed fails too.
    EXPECT_EQ(version.output, std::string("kestrune-run ") + program_version + "\n");
}

}  // namespace
}  // namespace kestrune::testing::run_options_test
