// --check against the program's real outcome over a table of possible and impossible matrices:
// whether the run ends, the stop's message, and its row, which the program itself confirms by
// ending with one variable fewer and stopping with the leading block that holds the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run/run_support.h"

namespace kestrune::testing::run_check_test {
namespace {

constexpr const char* start = "12:00:00.00";

struct check_case {
    int variables;
    int cases;
    std::vector<std::string> pairs;
    const char* message;  // nullptr: the run reaches its end
    int row;              // the factor's failing row, 0 for none
};

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values)
        text += (text.empty() ? "" : ",") + v;
    return text;
}

// The pairs of the leading block of `variables` variables, from the pairs of a larger matrix.
std::vector<std::string> leading_pairs(const std::vector<std::string>& pairs, int n, int block) {
    std::vector<std::string> kept;
    std::size_t k = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j, ++k)
            if (j <= block) kept.push_back(pairs[k]);
    return kept;
}

// The program's transcript for 2 samples of the given cases on the leading block.
std::string program_outcome(const check_case& c, int block) {
    temporary_directory dir;
    std::vector<std::string> entries = {"2", std::to_string(block), std::to_string(c.cases)};
    for (const std::string& v : leading_pairs(c.pairs, c.variables, block))
        entries.push_back(v);
    return run_program(dir.path(), entries, start).output;
}

TEST(RunCheckTest, CheckAgreesWithTheProgramsOutcomeAndRow) {
    const check_case cases[] = {
        {3, 20, {"0.5", "0.3", "0.2"}, nullptr, 0},
        {3, 20, {"-0.9", "-0.9", "-0.9"}, "Illegal function call", 3},
        {4, 20, {"0", "0", "0.8", "0", "0.8", "0"}, "Illegal function call", 4},
        {3, 20, {"1", "0.5", "0.3"}, "Division by zero", 3},
        {3, 20, {"1", "0.5", "0.5"}, "Overflow", 3},
        {2, 20, {"1"}, nullptr, 0},
        {3, 20, {"-1", "0.5", "-0.5"}, "Overflow", 3},
        {2, 1, {"0.5"}, "Overflow", 0},
        {2, 0, {"0.5"}, "Overflow", 0},
        {5,
         20,
         {"0.9", "0.9", "0.9", "-0.9", "0.9", "0.9", "0.9", "0.9", "0.9", "0.9"},
         "Illegal function call",
         5},
    };
    for (const check_case& c : cases) {
        temporary_directory dir;
        const std::vector<std::string> args = {"--check",
                                               "--samples",
                                               "2",
                                               "--variables",
                                               std::to_string(c.variables),
                                               "--cases",
                                               std::to_string(c.cases),
                                               "--corr",
                                               joined(c.pairs),
                                               "--start-time",
                                               start};
        const process_result check = run_companion(dir.path(), args);
        const std::string label = joined(c.pairs) + " / " + std::to_string(c.cases);
        const std::string real = program_outcome(c, c.variables);
        if (c.message == nullptr) {
            EXPECT_EQ(check.exit_status, 0) << label << "\n" << check.output;
            EXPECT_NE(check.output.find("outcome: reaches its end"), std::string::npos)
                << check.output;
            EXPECT_EQ(real.find(" in module KESTRUNE"), std::string::npos) << label << real;
            continue;
        }
        EXPECT_EQ(check.exit_status, 1) << label << "\n" << check.output;
        const std::string said = std::string("outcome: stops with \"") + c.message + "\"";
        EXPECT_NE(check.output.find(said), std::string::npos) << label << "\n" << check.output;
        EXPECT_NE(real.find(std::string(c.message) + " in module KESTRUNE"), std::string::npos)
            << label << real;
        if (c.row > 0) {
            EXPECT_NE(check.output.find("in row " + std::to_string(c.row) + " of the Cholesky"),
                      std::string::npos)
                << label << "\n"
                << check.output;
            EXPECT_EQ(program_outcome(c, c.row - 1).find(" in module "), std::string::npos)
                << label;
            EXPECT_NE(program_outcome(c, c.row).find(" in module "), std::string::npos) << label;
        }
        // Nothing is written by a check.
        EXPECT_TRUE(read_file(dir.file("data.out")).empty());
    }
}

// The nearest correlation matrix of an impossible one, pasted as --corr, passes the check.
TEST(RunCheckTest, NearestMatrixPastedAsCorrReachesTheEnd) {
    temporary_directory dir;
    const std::vector<std::string> base = {
        "--check", "--samples", "2", "--variables", "4", "--cases", "20", "--start-time", start};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--corr", "0.9,0.9,-0.9,0.9,0.9,0.9"});
    const process_result impossible = run_companion(dir.path(), args);
    EXPECT_EQ(impossible.exit_status, 1);
    const std::string marker = "as --corr: ";
    const std::size_t at = impossible.output.find(marker);
    ASSERT_NE(at, std::string::npos) << impossible.output;
    const std::size_t end = impossible.output.find('\n', at);
    const std::string nearest =
        impossible.output.substr(at + marker.size(), end - at - marker.size());
    args = base;
    args.insert(args.end(), {"--corr", nearest});
    const process_result pasted = run_companion(dir.path(), args);
    EXPECT_EQ(pasted.exit_status, 0) << nearest << "\n" << pasted.output;
    EXPECT_NE(pasted.output.find("matrix: positive definite"), std::string::npos);
}

// The seed word 57975 brings the generator to the state 0 at its 256th draw: the second uniform
// of case 8 of sample 13 with 2 variables and 10 cases. The check says so, and that the run does
// not stop there, and the program started at the reported time agrees.
TEST(RunCheckTest, TheZeroUniformFallsWhereTheCheckSaysAndStopsNothing) {
    temporary_directory companion;
    const std::vector<std::string> args = {
        "--samples", "20", "--variables", "2", "--cases", "10", "--corr", "0.5", "--seed", "57975"};
    std::vector<std::string> check_args = args;
    check_args.push_back("--check");
    const process_result check = run_companion(companion.path(), check_args);
    EXPECT_EQ(check.exit_status, 0) << check.output;
    EXPECT_NE(check.output.find("the uniform of exactly 0 is draw 256 (sample 13, case 8), the "
                                "second of its pair: an angle of 0, no stop"),
              std::string::npos)
        << check.output;
    const process_result made = run_companion(companion.path(), args);
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const std::size_t at = made.output.find("start time ");
    ASSERT_NE(at, std::string::npos);
    temporary_directory program;
    const process_result typed =
        run_program(program.path(), {"20", "2", "10", "0.5"}, made.output.substr(at + 11, 11));
    EXPECT_EQ(typed.output.find(" in module "), std::string::npos) << typed.output;
    EXPECT_EQ(read_file(companion.file("stats.out")), read_file(program.file("stats.out")));
    EXPECT_EQ(read_file(companion.file("data.out")), read_file(program.file("data.out")));
}

// With three variables the interval of r12 with r13 = a and r23 = b fixed is
// a b -+ sqrt((1 - a^2)(1 - b^2)), the same for each pair: the check's intervals against it,
// rounded inward (r12's are -0.874666 and 0.994666, whose nearest 4 decimals lie outside).
TEST(RunCheckTest, PairIntervalsOfThreeVariablesMatchTheirClosedForm) {
    temporary_directory dir;
    const process_result check =
        run_companion(dir.path(), {"--check", "--samples", "1", "--variables", "3", "--cases", "20",
                                   "--corr", "0.5,0.3,0.2"});
    EXPECT_EQ(check.exit_status, 0);
    for (const char* row :
         {"(1,2)          0.5   -0.8746 < r < 0.9946", "(1,3)          0.3   -0.7485 < r < 0.9485",
          "(2,3)          0.2   -0.6761 < r < 0.9761"})
        EXPECT_NE(check.output.find(row), std::string::npos) << row << "\n" << check.output;
    // A pair that no value can mend: with r13 = 1 and r23 = -1, r12 would have to be -1 and
    // the matrix is then singular, never positive definite.
    const process_result none = run_companion(
        dir.path(),
        {"--check", "--samples", "1", "--variables", "3", "--cases", "20", "--corr", "0,1,-1"});
    EXPECT_NE(none.output.find("(1,2)            0   none, whatever its value"), std::string::npos)
        << none.output;
}

// The check's words on matrices at and near the edge: each row's texts must appear, and none of
// its wrong ones.
TEST(RunCheckTest, WordsTellSingularFromIndefiniteAndSayWhatTheNearestMatricesAre) {
    struct wording_case {
        int variables;
        const char* corr;
        std::vector<std::string> said;
        std::vector<std::string> not_said;
    };
    const wording_case cases[] = {
        // Rank 3: variable 3 is the sum of 1 and 2 scaled, variable 4 apart; a possible matrix,
        // which rounding in single precision stops.
        {4,
         "-0.5,0.5,0,0.5,0,0",
         {"matrix: singular (positive semidefinite), smallest eigenvalue 0; singular means "
          "within 2.384e-07 = 4 x 2^-24 of 0",
          "decided by the program's factor in single precision",
          "the matrix is singular but possible (smallest eigenvalue 0): rounding in single "
          "precision leaves row 3",
          "(1,2)         -0.5   -0.5 < r < 1", "(1,4)            0   none, whatever its value",
          "nearest correlation matrix with every eigenvalue at least 0.001, which the program's "
          "factor gets through, as --corr: "},
         {"positive definite,", "cannot hold together", "-1 < r < 1", "(Higham 2002):"}},
        // Positive definite by a hair: the eigenvalue in significant digits, not 6 decimals.
        {2, "0.9999997", {"matrix: positive definite, smallest eigenvalue 2.98e-07"}, {}},
        {3,
         "0.9,0.9,-0.9",
         {"matrix: indefinite (not positive semidefinite), smallest eigenvalue -0.8",
          "cannot hold together",
          "nearest correlation matrix (Higham 2002): 0.5,0.5,-0.5 (singular: the program's "
          "factor may stop on it)",
          "nearest correlation matrix with every eigenvalue at least 0.001, which the program's "
          "factor gets through, as --corr: 0.4995,0.4995,-0.4995"},
         {}},
    };
    temporary_directory dir;
    for (const wording_case& c : cases) {
        const process_result check = run_companion(
            dir.path(), {"--check", "--samples", "2", "--variables", std::to_string(c.variables),
                         "--cases", "20", "--corr", c.corr, "--start-time", start});
        for (const std::string& text : c.said)
            EXPECT_NE(check.output.find(text), std::string::npos) << text << "\n" << check.output;
        for (const std::string& text : c.not_said)
            EXPECT_EQ(check.output.find(text), std::string::npos) << text << "\n" << check.output;
    }
}

}  // namespace
}  // namespace kestrune::testing::run_check_test
