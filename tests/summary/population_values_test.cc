// Population correlations: the program's number rules on single entries, the scripted-input
// files read like the dialogue reads them, and the --corr list.
#include "summary/population_values.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_process.h"

namespace kestrune::summary {
namespace {

TEST(PopulationValuesTest, EntriesFollowTheProgramsNumberRules) {
    struct entry_case {
        const char* entry;
        bool number;
        double value;
    };
    const entry_case cases[] = {
        {"", true, 0},         {"  7  ", true, 7},
        {"1 000", true, 1000}, {"+5", true, 5},
        {"12abc", false, 0},   {"1,2", false, 0},
        {"1.5.2", false, 0},   {"two", false, 0},
        {"1E39", false, 0},    {"1E-50", true, 0},
        {"2.5D1", true, 25},   {"&H1F", true, 31},
        {"&17", true, 15},     {"&HFFFF", true, -1},
        {"5%", true, 5},       {"2.5%", false, 0},
        {"2.5!", true, 2.5},   {"- 2 . 5", true, -2.5},
        {"5E", true, 5},       {"E5", true, 0},
        {".", true, 0},        {"0.3", true, static_cast<double>(0.3f)},
    };
    for (const entry_case& c : cases) {
        double value = -99;
        EXPECT_EQ(entry_value(c.entry, value), c.number) << c.entry;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.entry;
        }
    }
}

TEST(PopulationValuesTest, ExampleAnswersGiveTheirCorrelations) {
    scripted_answers a;
    std::string error;
    ASSERT_TRUE(read_answers_file(
        std::string(KESTRUNE_SOURCE_DIR) + "/examples/three-variables.txt", a, error))
        << error;
    EXPECT_EQ(a.sample_count, 2);
    EXPECT_EQ(a.variable_count, 3);
    EXPECT_EQ(a.case_count, 100);
    ASSERT_EQ(a.correlations.size(), 3u);
    EXPECT_EQ(a.correlations[0], static_cast<double>(0.5f));
    EXPECT_EQ(a.correlations[2], static_cast<double>(0.2f));
    ASSERT_TRUE(read_answers_file(std::string(KESTRUNE_SOURCE_DIR) + "/examples/ten-variables.txt",
                                  a, error))
        << error;
    EXPECT_EQ(a.correlations.size(), 45u);
}

TEST(PopulationValuesTest, AnswersTheDialogueAsksAgainAreSkipped) {
    // Title key; 2 samples; 11 variables (asked again), "x" (Redo), 3; 1001 cases (again), 20;
    // 1.5 (again), 0.5; LF ignored; an edited entry "0.9<BS>4"; Esc clears "7"; then 0.1.
    const std::string text =
        std::string("q2\r11\rx\r3\r1001\r20\r1.5\r0.5\r\n0.9\b4\r7\x1b") + "0.1\r";
    scripted_answers a;
    std::string error;
    ASSERT_TRUE(read_answers_text(text, a, error)) << error;
    EXPECT_EQ(a.variable_count, 3);
    EXPECT_EQ(a.case_count, 20);
    ASSERT_EQ(a.correlations.size(), 3u);
    EXPECT_EQ(a.correlations[0], static_cast<double>(0.5f));
    EXPECT_EQ(a.correlations[1], static_cast<double>(0.4f));
    EXPECT_EQ(a.correlations[2], static_cast<double>(0.1f));

    EXPECT_FALSE(read_answers_text("x2\r3\r20\r0.5\r", a, error));
    EXPECT_NE(error.find("correlation of X1 and X3"), std::string::npos) << error;
    EXPECT_FALSE(read_answers_text("", a, error));
}

TEST(PopulationValuesTest, CorrelationListsTakeNumbersFromMinusOneToOne) {
    std::vector<double> v;
    std::string error;
    ASSERT_TRUE(parse_correlation_list("0.5,-0.25,+1,-1", v, error)) << error;
    EXPECT_EQ(v, (std::vector<double>{0.5, -0.25, 1, -1}));
    for (const char* bad : {"", "0.5,", "1.5", "0.5;0.3", "a", "0.5, 0.3", "nan"}) {
        EXPECT_FALSE(parse_correlation_list(bad, v, error)) << bad;
    }
}

}  // namespace
}  // namespace kestrune::summary
