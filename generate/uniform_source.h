// The program's only source of randomness: a 24-bit linear congruential generator seeded once
// from the time of day, handing out singles in [0, 1).
#pragma once

namespace kestrune {

// Seconds since midnight from one reading of the local time of day, in hundredths.
float clock_seconds();

// Replaces bits 8..23 of the generator state with w2 XOR w3 of the seed's binary64 pattern.
void seed_uniform_source(double seed);

// Advances the state one step and returns it divided by 2^24.
float next_uniform();

}  // namespace kestrune
