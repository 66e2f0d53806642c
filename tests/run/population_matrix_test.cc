// The population matrix from a --corr list, a file in each of its shapes, or a structure; each
// value the single that the entry gives for its text.
#include "run/population_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/run_process.h"

namespace kestrune::run {
namespace {

TEST(PopulationMatrixTest, ListValuesAreTheEntrysSingles) {
    population_matrix m;
    std::string error;
    ASSERT_TRUE(read_correlation_list("-0.5, .25,&H0", 3, m, error)) << error;
    EXPECT_EQ(m.pairs, (std::vector<float>{-0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(m.at(3, 1), 0.25f);
    EXPECT_EQ(m.at(2, 2), 1.0f);
    // 1.00000001 is the single 1, as the dialogue takes it.
    ASSERT_TRUE(read_correlation_list("1.00000001", 2, m, error)) << error;
    EXPECT_EQ(m.pairs[0], 1.0f);
    ASSERT_TRUE(read_correlation_list("", 1, m, error)) << error;
    EXPECT_TRUE(m.pairs.empty());
}

// Every shape of the same matrix, blanks, tabs or commas apart, gives the same pairs.
TEST(PopulationMatrixTest, EveryFileShapeGivesTheSamePairs) {
    testing::temporary_directory dir;
    const char* shapes[] = {
        "1 0.1 0.2 0.3\n0.1 1 0.4 0.5\n0.2 0.4 1 0.6\n0.3 0.5 0.6 1\n",
        "1\n0.1,1\n0.2,0.4,1\n0.3,0.5,0.6,1\n",
        "1\t0.1\t0.2\t0.3\n1 0.4 0.5\n1 0.6\n1\n",
        "# lower triangle without the diagonal\n0.1\n\n0.2 0.4\n0.3 0.5 0.6\n",
        "0.1 0.2 0.3\r\n0.4 0.5\r\n0.6\r\n",
    };
    for (const char* text : shapes) {
        testing::write_file(dir.file("m.txt"), text);
        population_matrix m;
        std::string error;
        ASSERT_TRUE(read_correlation_file(dir.file("m.txt"), 4, m, error)) << text << error;
        EXPECT_EQ(m.pairs, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})) << text;
    }
    testing::write_file(dir.file("m.txt"), "1 0.5\n0.5 0.9\n");
    population_matrix m;
    std::string error;
    EXPECT_FALSE(read_correlation_file(dir.file("m.txt"), 2, m, error));
    EXPECT_NE(error.find(":2: the diagonal value 0.9 of variable 2 must be 1"), std::string::npos)
        << error;
}

TEST(PopulationMatrixTest, Structures) {
    population_matrix m;
    std::string error;
    ASSERT_TRUE(make_structure("ar1:0.6", 4, m, error)) << error;
    EXPECT_EQ(m.at(1, 2), 0.6f);
    EXPECT_EQ(m.at(1, 3), 0.36f);
    // rho^k from the single rho, rounded once: not the single nearest 0.216.
    EXPECT_EQ(m.at(1, 4), static_cast<float>(std::pow(static_cast<double>(0.6f), 3)));
    EXPECT_EQ(m.at(2, 4), 0.36f);
    ASSERT_TRUE(make_structure("toeplitz:0.5,0.3", 4, m, error)) << error;
    EXPECT_EQ(m.pairs, (std::vector<float>{0.5f, 0.3f, 0.0f, 0.5f, 0.3f, 0.5f}));
    ASSERT_TRUE(make_structure("exchangeable:-0.25", 3, m, error)) << error;
    EXPECT_EQ(m.pairs, (std::vector<float>{-0.25f, -0.25f, -0.25f}));
}

// The text of a single is the shortest that the entry reads back as that single.
TEST(PopulationMatrixTest, SinglesAsTextReadBackAsThemselves) {
    EXPECT_EQ(format_single(0.5f), "0.5");
    EXPECT_EQ(format_single(100.0f), "100");
    EXPECT_EQ(format_single(0.36f), "0.36");
    EXPECT_EQ(format_single(-0.9f), "-0.9");
    for (float v = -1.0f; v <= 1.0f; v += 0.0012345f) {
        population_matrix m;
        std::string error;
        ASSERT_TRUE(read_correlation_list(format_single(v), 2, m, error)) << v << error;
        ASSERT_EQ(m.pairs[0], v) << format_single(v);
    }
}

}  // namespace
}  // namespace kestrune::run
