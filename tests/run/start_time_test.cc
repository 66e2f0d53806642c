// Start times as text, as clock values and as start words; every start word has a start time.
#include "run/start_time.h"

#include <gtest/gtest.h>

namespace kestrune::run {
namespace {

TEST(StartTimeTest, TextsOfTheTimeOfDay) {
    struct text_case {
        const char* text;
        int hundredths;  // -1: refused
    };
    const text_case cases[] = {
        {"00:00:00.00", 0},
        {"12:00:00.00", 4320000},
        {"23:59:59.99", 8639999},
        {"12:00:00", 4320000},
        {"24:00:00.00", -1},
        {"12:60:00.00", -1},
        {"12:00:61.00", -1},
        {"12:00:00.0", -1},
        {"12:00:00.000", -1},
        {"1:00:00.00", -1},
        {"", -1},
        {"12-00-00.00", -1},
    };
    for (const text_case& c : cases) {
        int hundredths = -1;
        const bool read = parse_start_time(c.text, hundredths);
        EXPECT_EQ(read ? hundredths : -1, c.hundredths) << c.text;
        if (read) {
            EXPECT_EQ(format_start_time(hundredths).substr(0, 8), std::string(c.text).substr(0, 8));
        }
    }
}

// The worked seeds of the generator, and the clock value's time read back for every hundredth
// in a prime stride, the coarse 1/128 s steps after 18:12 included.
TEST(StartTimeTest, ClockValuesAndTheirTimes) {
    EXPECT_EQ(seed_word_at(0), 0x0000);
    EXPECT_EQ(seed_word_at(4320000), 0x58E5);
    EXPECT_EQ(seed_word_at(360050), 0x61AC);
    EXPECT_EQ(clock_value_at(8639999), 86399.9921875f);
    for (int t = 0; t < hundredths_per_day; t += 997)
        ASSERT_EQ(hundredths_of_clock_value(clock_value_at(t)), t);
}

TEST(StartTimeTest, EveryStartWordHasAStartTimeFromNoon) {
    for (int word = 0; word <= 65535; word += 251) {
        const int t = start_time_for_seed(static_cast<std::uint16_t>(word));
        ASSERT_GE(t, 4320000) << word;
        EXPECT_EQ(seed_word_at(t), word);
        const same_seed_span span = same_seed_around(t);
        EXPECT_LE(span.first, t);
        EXPECT_GE(span.last, t);
        EXPECT_EQ(seed_word_at(span.first), word);
        EXPECT_EQ(seed_word_at(span.last), word);
        EXPECT_NE(seed_word_at(span.first - 1), word);
        EXPECT_NE(seed_word_at(span.last + 1), word);
    }
    EXPECT_EQ(start_time_for_seed(65535) >= 0, true);
}

}  // namespace
}  // namespace kestrune::run
