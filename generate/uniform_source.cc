#include "generate/uniform_source.h"

#include <time.h>

#include <cstring>

#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

constexpr std::uint32_t state_mask = 0xFFFFFF;
constexpr std::uint32_t multiplier = 0xFD43FD;  // 16598013, 1 more than a multiple of 4
constexpr std::uint32_t increment = 0xC39EC3;   // 12820163, odd: the full period 2^24

std::uint32_t state = 0x050000;  // 327680 until the one seeding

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

void seed_uniform_source(double seed) {
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, &seed, sizeof pattern);
    const auto w3 = static_cast<std::uint32_t>(pattern >> 48);
    const auto w2 = static_cast<std::uint32_t>(pattern >> 32) & 0xFFFFu;
    state = (state & 0xFFu) | ((w2 ^ w3) << 8);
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
