// Uniform values that a companion with a generator of its own supplies for each sample, which
// the normal deviates then take in place of the program's generator. The program supplies none.
#pragma once

namespace kestrune {

// From this call on the deviates take values[0 .. count - 1] in order in place of next_uniform;
// values stays the caller's and must live until they are taken. supply_uniforms(nullptr, 0)
// gives the deviates back to the program's generator.
void supply_uniforms(const float* values, int count);

// Whether values are supplied, checked once for every case's deviates.
bool uniforms_supplied();

// The next supplied value. One beyond the count is a fault of the caller and aborts the process.
float next_supplied_uniform();

// How many of the supplied values are yet to be taken.
int supplied_uniforms_left();

}  // namespace kestrune
