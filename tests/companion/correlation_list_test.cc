// The one reader of correlations given as text: the program's number scan decides what is a
// number, the dialogue's check what is a correlation, and each value is the single it stores.
#include "companion/correlation_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::companion {
namespace {

TEST(CorrelationListTest, ValuesAreTheSinglesTheDialogueStores) {
    struct taken {
        const char* text;
        std::vector<float> values;
    };
    const taken cases[] = {
        {"0.5,-0.25,+1,-1", {0.5f, -0.25f, 1.0f, -1.0f}},
        {"0.5, 0.3,\t0.2 ", {0.5f, 0.3f, 0.2f}},
        {"&H0,&O1,.25", {0.0f, 1.0f, 0.25f}},  // the entry's radix forms
        {"1.00000001", {1.0f}},                // the single 1, as the dialogue takes it
        {"0.3", {0.3f}},                       // the single nearest 0.3, not the double
        {"", {}},
    };
    for (const taken& c : cases) {
        std::vector<float> values;
        std::string error;
        ASSERT_TRUE(read_correlation_values(c.text, values, error)) << c.text << ": " << error;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(CorrelationListTest, RefusalsNameTheValueByItsPlace) {
    struct refused {
        const char* text;
        const char* message;
    };
    const refused cases[] = {
        {"0.5,", "value 2: an empty value (write 0 for no correlation)"},
        {"0.5, ", "value 2: an empty value"},
        {"0.5,1.5", "value 2: \"1.5\" is not a correlation: allowed -1 to 1"},
        {"-1.01", "value 1: \"-1.01\" is not a correlation"},
        {"0.5;0.3", "value 1: \"0.5;0.3\" is not a number"},
        {"a", "value 1: \"a\" is not a number"},
        {"nan", "value 1: \"nan\" is not a number"},
        {"1E39", "value 1: \"1E39\" is not a number"},
    };
    for (const refused& c : cases) {
        std::vector<float> values;
        std::string error;
        EXPECT_FALSE(read_correlation_values(c.text, values, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
}  // namespace kestrune::companion
