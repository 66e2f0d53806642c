// The small inputs: answers files taken by the program's dialogue reader, with the messages for
// those that are no run's answers, and other small files read no further than their limit.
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

// A matrix file is read whole up to the answers file's limit, and no byte further: a device
// that never ends is refused at once.
TEST(AnswersInputTest, SmallFilesAreReadWholeUpToTheLimit) {
    temporary_directory dir;
    std::string text;
    std::string error;
    write_file(dir.file("m.txt"), "1 0.5\n0.5 1\n");
    ASSERT_TRUE(read_small_file(dir.file("m.txt"), text, error)) << error;
    EXPECT_EQ(text, "1 0.5\n0.5 1\n");
    write_file(dir.file("full.txt"), std::string(answers_file_limit, '0'));
    ASSERT_TRUE(read_small_file(dir.file("full.txt"), text, error)) << error;
    EXPECT_EQ(text.size(), answers_file_limit);
    write_file(dir.file("large.txt"), std::string(answers_file_limit + 1, '0'));
    for (const std::string& path : {dir.file("large.txt"), std::string("/dev/zero")}) {
        EXPECT_FALSE(read_small_file(path, text, error)) << path;
        EXPECT_EQ(error, "more than 65536 bytes: not a small text file") << path;
    }
}

}  // namespace
}  // namespace kestrune::companion
