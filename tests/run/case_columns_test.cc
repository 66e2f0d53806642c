// The cases CSV with condition columns and with means and standard deviations: labels reach
// R's read.csv and pandas as columns, m + s z is computed in double from the stored single,
// and data.out stays the program's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/run_support.h"

namespace kestrune::testing::case_columns_test {
namespace {

// Two samples of five cases on two variables make ten CSV rows under the header. The fixed seed
// lets runs in separate directories be compared value by value.
const std::vector<std::string> two = {"--samples", "2",      "--variables", "2",      "--cases",
                                      "5",         "--corr", "0.5",         "--seed", "7"};

// The base is taken by value, so the shared option list stays as it is for the next test.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Splits at every comma and knows nothing of CSV quoting, so it suits only rows without quoted
// labels.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        fields.push_back(field);
    return fields;
}

TEST(CaseColumnsTest, LabelsReachReadCsvAndPandasAsColumns) {
    temporary_directory dir;
    // The comma and the quotes in this value force both CSV quoting and JSON escaping.
    const std::string odd = "A, \"quoted\" one";
    ASSERT_EQ(
        run_companion(dir.path(), with(two, {"--cases-csv", "c.csv", "--label", "design=" + odd,
                                             "--label", "n=20", "--record", "r.json"}))
            .exit_status,
        0);
    const std::string csv = read_file(dir.file("c.csv"));
    // Label columns stand before the CSV's own columns, in the order the options gave them.
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "design,n,run,sample,case,x1,x2");
    // The leading newline ties the match to the start of a row. Inside the quoted field each quote
    // is doubled, while 20 needs no quotes; the three ones are run, sample and case.
    EXPECT_NE(csv.find("\n\"A, \"\"quoted\"\" one\",20,1,1,1,"), std::string::npos) << csv;
    // The record keeps label values as strings, so 20 appears in quotes here.
    EXPECT_NE(read_file(dir.file("r.json"))
                  .find("\"labels\": {\"design\": \"A, \\\"quoted\\\" one\", \"n\": \"20\"}"),
              std::string::npos);
    // Each reader prints the columns, the first row's design and n, and the number of rows.
    const std::string expected = "design n run sample case x1 x2|" + odd + "|20|10\n";
    // A machine without R fails the test rather than skipping it, and the pandas check below still
    // runs.
    if (!std::filesystem::exists("/usr/bin/Rscript")) {
        ADD_FAILURE() << "Rscript (Debian r-base-core) is not installed";
    } else {
        // The script names c.csv without a path, so it has to run in the temporary directory. The
        // newline has its own cat call, which keeps the separator from being printed before it.
        const process_result r = run_process(
            {"/usr/bin/Rscript", "-e",
             "d <- read.csv('c.csv'); cat(paste(names(d), collapse = ' '), d$design[1], d$n[1], "
             "nrow(d), sep = '|'); cat('\\n')"},
            {dir.path(), "", {}, 60.0});
        EXPECT_EQ(r.output, expected);
    }
    const process_result pandas =
        run_process({"/usr/bin/python3", "-c",
                     "import pandas; d = pandas.read_csv('c.csv'); "
                     "print(' '.join(d.columns), d.design[0], d.n[0], len(d), sep='|')"},
                    {dir.path(), "", {}, 60.0});
    EXPECT_EQ(pandas.output, expected) << "Debian python3-pandas";
}

TEST(CaseColumnsTest, BadLabelsAndMeansAreRefused) {
    temporary_directory dir;
    // Each row pairs the options added to a valid command line with a piece of the message
    // expected, so the added options alone cause the refusal.
    const std::pair<std::vector<std::string>, const char*> refusals[] = {
        {{"--label", "1x=2"}, "--label 1x=2: allowed NAME=VALUE, NAME a letter"},
        {{"--label", "design"}, "--label design: allowed NAME=VALUE"},
        {{"--label", "a-b=1"}, "--label a-b=1: allowed NAME=VALUE"},
        {{"--label", "run=3"}, "--label run=3: run is a column of the CSV itself"},
        {{"--label", "x2=3"}, "--label x2=3: x2 is a column of the CSV itself"},
        {{"--label", "a=1", "--label", "a=2"}, "--label a=2: the label a is given twice"},
        {{"--label", "a=1\n2"}, "--label a: its value holds a control character"},
        {{"--mean", "1"}, "--mean 1: gives 1 values; allowed one for each of the 2 variables"},
        {{"--mean", "1,x"}, "--mean 1,x: \"x\" is not a finite number"},
        {{"--mean", "1,inf"}, "--mean 1,inf: \"inf\" is not a finite number"},
        {{"--sd", "1,0"}, "--sd 1,0: \"0\" is not a number above 0"},
    };
    for (const auto& [args, message] : refusals) {
        const process_result refused = run_companion(dir.path(), with(two, args));
        EXPECT_EQ(refused.exit_status, 2) << message;
        EXPECT_NE(refused.output.find(message), std::string::npos) << refused.output;
    }
    // All the refused runs share this directory, so a single check shows that none of them got as
    // far as writing data.out.
    EXPECT_FALSE(std::filesystem::exists(dir.file("data.out")));
}

// Both runs write the same file names, hence a directory for each. With z = 0.5 the scaled CSV
// should hold 100 + 15 * 0.5 = 107.5 for x1 and about -0.5 + 0.1 * 0.5 = -0.45 for x2.
TEST(CaseColumnsTest, MeanAndSdGiveMPlusSZInDoubleInTheCsvOnly) {
    temporary_directory plain;
    temporary_directory scaled;
    ASSERT_EQ(run_companion(plain.path(), with(two, {"--cases-csv", "c.csv"})).exit_status, 0);
    ASSERT_EQ(run_companion(scaled.path(), with(two, {"--cases-csv", "c.csv", "--mean", "100,-0.5",
                                                      "--sd", "15,0.1"}))
                  .exit_status,
              0);
    EXPECT_EQ(read_file(plain.file("data.out")), read_file(scaled.file("data.out")));
    EXPECT_EQ(read_file(plain.file("stats.out")), read_file(scaled.file("stats.out")));
    std::istringstream z_rows(read_file(plain.file("c.csv")));
    std::istringstream x_rows(read_file(scaled.file("c.csv")));
    std::string z_row;
    std::string x_row;
    int rows = 0;
    const double m[] = {100, -0.5};
    const double s[] = {15, 0.1};
    // The two files are read in step, so row k of one is the same sample and case as row k of the
    // other.
    while (std::getline(z_rows, z_row) && std::getline(x_rows, x_row)) {
        if (rows++ == 0) continue;
        const auto z = fields_of(z_row);
        const auto x = fields_of(x_row);
        // Without labels a row is run, sample, case, x1, x2, which puts the variables at indexes 3
        // and 4. The assertion stops the test before a shorter row could be indexed past its end.
        ASSERT_EQ(x.size(), 5u);
        for (int i = 0; i < 2; ++i) {
            // strtof recovers the stored single from its decimal text before it is widened.
            // Parsing the text straight to double could give a slightly different z and break the
            // exact comparison.
            const double expected =
                m[i] + s[i] * static_cast<double>(std::strtof(z[3 + i].c_str(), nullptr));
            // Exact equality holds only if the CSV prints enough digits for a double to survive
            // the trip through text.
            EXPECT_EQ(std::strtod(x[3 + i].c_str(), nullptr), expected) << x_row;
        }
    }
    // One header and 2 * 5 cases; this also catches an empty or truncated file, for which the loop
    // would compare too little.
    EXPECT_EQ(rows, 11);
}

}  // namespace
}  // namespace kestrune::testing::case_columns_test
