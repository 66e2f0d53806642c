// The program's only source of randomness: a 24-bit linear congruential generator seeded once
// from the time of day, handing out singles in [0, 1).
#pragma once

#include <cstdint>

namespace kestrune {

// Seconds since midnight from one reading of the local time of day, in hundredths.
float clock_seconds();

// The value clock_seconds gives for hour h, minute m, second s and hundredths c.
float seconds_since_midnight(int h, int m, int s, int c);

// The generator's 16-bit start word for a seed: w2 XOR w3 of its binary64 pattern.
std::uint16_t seed_word(double seed);

// Replaces bits 8..23 of the generator state with the seed's start word.
void seed_uniform_source(double seed);

// The state that the one seeding of a run leaves for a start word: the word over the low byte
// of the state before any seeding.
std::uint32_t state_seeded_with(std::uint16_t word);

// The one seeding of a run: the clock's single widened exactly to binary64.
void seed_from_clock(float clock_value);

// How many steps lead from one state to another; the full period makes every state reachable.
std::uint32_t steps_between(std::uint32_t from, std::uint32_t to);

// Advances the state one step and returns it divided by 2^24.
float next_uniform();

// The 24-bit state itself, for tests and benchmarks that start from a chosen state.
std::uint32_t generator_state();
void set_generator_state(std::uint32_t state);

}  // namespace kestrune
