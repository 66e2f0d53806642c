// Population correlations: answers files taken by the program's dialogue reader, with the
// summary's messages for those that are no run's answers, and the --corr list.
#include "summary/population_values.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_process.h"

namespace kestrune::summary {
namespace {

using testing::temporary_directory;
using testing::write_file;

TEST(PopulationValuesTest, ExampleAnswersGiveTheirCorrelations) {
    // KESTRUNE_SOURCE_DIR must be defined as a string literal by the build; the examples are read
    // from the source tree, so editing them can break this test.
    const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";
    std::vector<double> v;
    std::string error;
    ASSERT_TRUE(read_answers_correlations(examples + "three-variables.txt", v, error)) << error;
    // The f suffixes matter: the values are singles widened to double, and 0.3f is not equal to
    // 0.3.
    EXPECT_EQ(v, (std::vector<double>{0.5f, 0.3f, 0.2f}));
    ASSERT_TRUE(read_answers_correlations(examples + "ten-variables.txt", v, error)) << error;
    // Ten variables have 10 * 9 / 2 = 45 pairs.
    EXPECT_EQ(v.size(), 45u);
}

TEST(PopulationValuesTest, AnswersThatEndNoDialogueSayWhere) {
    temporary_directory dir;
    struct failing_case {
        std::string content;
        const char* message;
    };
    // The x stands for the title screen's key. In the third row the lines end in LF, which does
    // not complete an entry, so even the first number is still open when the file ends.
    const failing_case cases[] = {
        {"", "empty: the title screen's key and the answers are missing"},
        {"x2\r3\r20\r0.5\r", "the answers end before the correlation of X1 and X3 is entered"},
        {"x2\n3\n20\n", "the answers end before the number of samples"},
        {"x2\r3\r20\r\x03", "a Ctrl-C in the entry of the correlation of X1 and X2"},
        {std::string(70000, '\r'), "more than 65536 bytes"},
    };
    for (const failing_case& c : cases) {
        write_file(dir.file("answers.txt"), c.content);
        std::vector<double> v;
        std::string error;
        EXPECT_FALSE(read_answers_correlations(dir.file("answers.txt"), v, error)) << c.message;
        // Only a part of the message is required, so text around it may change.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::vector<double> v;
    std::string error;
    EXPECT_FALSE(read_answers_correlations(dir.file("missing.txt"), v, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(PopulationValuesTest, CorrelationListsTakeNumbersFromMinusOneToOne) {
    std::vector<double> v;
    std::string error;
    ASSERT_TRUE(parse_correlation_list("0.5,-0.25,+1,-1", v, error)) << error;
    EXPECT_EQ(v, (std::vector<double>{0.5, -0.25, 1, -1}));
    ASSERT_TRUE(parse_correlation_list("0.5, 0.3,\t0.2 ", v, error)) << error;
    EXPECT_EQ(v, (std::vector<double>{0.5, 0.3, 0.2}));
    // An empty item counts as an error even after a trailing comma. The nan row matters because
    // nan compares false with both limits, so a test for values outside them would miss it.
    for (const char* bad : {"", "0.5,", "0.5, ", "1.5", "0.5;0.3", "a", "0.5 0.3", "nan"}) {
        EXPECT_FALSE(parse_correlation_list(bad, v, error)) << bad;
    }
}

}  // namespace
}  // namespace kestrune::summary
