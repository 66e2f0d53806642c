#include "app/counting_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

std::vector<float> passes(float first, float limit) {
    std::vector<float> seen;
    for (float counter : count_from(first, limit))
        seen.push_back(counter);
    return seen;
}

TEST(CountingLoopTest, PassesFollowTheLimitRule) {
    struct row {
        float first;
        float limit;
        std::vector<float> expected;
    };
    const row rows[] = {
        {1.0f, 0.0f, {}},            // limit below the first value: no pass
        {1.0f, -3.0f, {}},           // negative limit: no pass
        {1.0f, 0.5f, {}},            // fraction below the first value
        {1.0f, 1.0f, {1.0f}},        // limit equal to the first value: one pass
        {1.0f, 2.5f, {1.0f, 2.0f}},  // fractional limit runs to its whole part
        {1.0f, 10.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3.0f, 2.5f, {}},            // a pair loop after the last variable
        {2.0f, 3.0f, {2.0f, 3.0f}},  // a pair loop starting one after its outer counter
    };
    for (const row& r : rows) {
        EXPECT_EQ(passes(r.first, r.limit), r.expected)
            << "first " << r.first << " limit " << r.limit;
    }
}

TEST(CountingLoopTest, LimitIsTakenAtLoopEntry) {
    float limit = 3.0f;
    int count = 0;
    for (float counter : count_from(1.0f, limit)) {
        (void)counter;
        limit = 100.0f;
        ++count;
    }
    EXPECT_EQ(count, 3);
}

TEST(CountingLoopTest, CounterBecomesIndexByRounding) {
    EXPECT_EQ(index_of(1.0f), 1);
    EXPECT_EQ(index_of(10.0f), 10);
    EXPECT_EQ(index_of(2.5f), 2);  // ties to even
    EXPECT_EQ(index_of(3.5f), 4);
}

}  // namespace
}  // namespace kestrune
