// The start time of a run as the time of day in hundredths, the clock value and the generator's
// start word it gives, and the start time chosen for a start word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::run {

inline constexpr int hundredths_per_day = 24 * 60 * 60 * 100;

// "HH:MM:SS.CC" (the hundredths may be left out) as hundredths since midnight; false when the
// text is not a time of day.
[[nodiscard]] bool parse_start_time(std::string_view text, int& hundredths);

std::string format_start_time(int hundredths);

// The clock value a run started at that time of day is seeded with, and its start word.
float clock_value_at(int hundredths);
std::uint16_t seed_word_at(int hundredths);

// The time of day the clock value stands for: within a 256th of a second of its hundredth, which
// rounding to hundredths gives back.
int hundredths_of_clock_value(float clock_value);

// The first time of day from 12:00:00.00 on whose clock value gives the start word.
int start_time_for_seed(std::uint16_t seed);

// The hundredths around a start time whose clock values give the same start word: one clock
// step, within which every start gives the same data.
struct same_seed_span {
    int first;
    int last;
};
same_seed_span same_seed_around(int hundredths);

}  // namespace kestrune::run
