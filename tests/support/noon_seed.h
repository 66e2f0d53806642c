// The seeding of a run started at noon, the time of day of the fixed clock: the clock reading
// the uniform source is seeded from and the generator state that seeding gives.
#pragma once

#include <cstdint>

namespace kestrune::testing {

inline constexpr double noon_seconds = 43200.0;
// The pattern of 43200.0 as a double is 0x40E5 1800 0000 0000: 0x40E5 ^ 0x1800 in bits 8..23,
// over the low byte of the start state 0x050000.
inline constexpr std::uint32_t noon_generator_state = 0x58E500;

}  // namespace kestrune::testing
