// Answers files taken by the program's dialogue reader, with the messages for those that are
// no run's answers.
#include "companion/answers_input.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_process.h"

namespace kestrune::companion {
namespace {

using testing::temporary_directory;
using testing::write_file;

TEST(AnswersInputTest, ExampleAnswersGiveTheirCorrelations) {
    const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";
    dialogue_answers a{};
    std::string error;
    ASSERT_TRUE(read_answers_input(examples + "three-variables.txt", a, error)) << error;
    EXPECT_EQ(std::vector<float>(a.correlations, a.correlations + a.pair_count),
              (std::vector<float>{0.5f, 0.3f, 0.2f}));
    ASSERT_TRUE(read_answers_input(examples + "ten-variables.txt", a, error)) << error;
    EXPECT_EQ(a.pair_count, 45);
}

TEST(AnswersInputTest, AnswersThatEndNoDialogueSayWhere) {
    temporary_directory dir;
    struct failing_case {
        std::string content;
        const char* message;
    };
    const failing_case cases[] = {
        {"", "empty: the title screen's key and the answers are missing"},
        {"x2\r3\r20\r0.5\r", "the answers end before the correlation of X1 and X3 is entered"},
        {"x2\n3\n20\n", "the answers end before the number of samples"},
        {"x2\r3\r20\r\x03", "a Ctrl-C in the entry of the correlation of X1 and X2"},
        {std::string(70000, '\r'), "more than 65536 bytes"},
    };
    for (const failing_case& c : cases) {
        write_file(dir.file("answers.txt"), c.content);
        dialogue_answers a{};
        std::string error;
        EXPECT_FALSE(read_answers_input(dir.file("answers.txt"), a, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    dialogue_answers a{};
    std::string error;
    EXPECT_FALSE(read_answers_input(dir.file("missing.txt"), a, error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace kestrune::companion
