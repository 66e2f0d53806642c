#include "generate/uniform_source.h"

#include <time.h>

#include <cstring>

#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

constexpr std::uint32_t state_mask = 0xFFFFFF;
constexpr std::uint32_t multiplier = 0xFD43FD;  // 16598013, 1 more than a multiple of 4
constexpr std::uint32_t increment = 0xC39EC3;   // 12820163, odd: the full period 2^24

constexpr std::uint32_t unseeded_state = 0x050000;  // 327680 until the one seeding
std::uint32_t state = unseeded_state;

std::uint32_t with_start_word(std::uint32_t old_state, std::uint16_t word) {
    return (old_state & 0xFFu) | (static_cast<std::uint32_t>(word) << 8);
}

}  // namespace

float seconds_since_midnight(int h, int m, int s, int c) {
    // Hours and minutes meet in integer arithmetic; every later step is extended, and the
    // quotient is rounded to single once.
    const extended minutes = h * 60 + m;
    return store_single(((minutes * 60.0L + s) * 100.0L + c) / 100.0L);
}

float clock_seconds() {
    // One reading, so that hours, minutes, seconds and hundredths belong together.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const int hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return seconds_since_midnight(local.tm_hour, local.tm_min, local.tm_sec, hundredths);
}

std::uint16_t seed_word(double seed) {
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, &seed, sizeof pattern);
    const auto w3 = static_cast<std::uint16_t>(pattern >> 48);
    const auto w2 = static_cast<std::uint16_t>(pattern >> 32);
    return static_cast<std::uint16_t>(w2 ^ w3);
}

void seed_uniform_source(double seed) {
    state = with_start_word(state, seed_word(seed));
}

std::uint32_t state_seeded_with(std::uint16_t word) {
    return with_start_word(unseeded_state, word);
}

void seed_from_clock(float clock_value) {
    seed_uniform_source(static_cast<double>(clock_value));
}

std::uint32_t steps_between(std::uint32_t from, std::uint32_t to) {
    // Bit by bit from the lowest: bit k of the state only depends on bits 0..k of the states
    // before it, so once bits 0..k-1 agree, either 0 or 2^k more steps make bit k agree too. The
    // step is squared along the way into the step of 2^(k+1) draws.
    std::uint32_t distance = 0;
    std::uint32_t current = from & state_mask;
    std::uint32_t mult = multiplier;
    std::uint32_t plus = increment;
    for (std::uint32_t bit = 1; bit <= state_mask && current != (to & state_mask); bit <<= 1) {
        if ((current & bit) != (to & bit)) {
            current = (current * mult + plus) & state_mask;
            distance |= bit;
        }
        plus = (mult + 1) * plus;
        mult *= mult;
    }
    return distance;
}

float next_uniform() {
    // The product wraps modulo 2^32, which keeps the low 24 bits that the step needs.
    state = (state * multiplier + increment) & state_mask;
    // Every 24-bit integer and its quotient by 2^24 are exact singles.
    return static_cast<float>(state) * 0x1p-24f;
}

std::uint32_t generator_state() {
    return state;
}

void set_generator_state(std::uint32_t new_state) {
    state = new_state & state_mask;
}

}  // namespace kestrune
