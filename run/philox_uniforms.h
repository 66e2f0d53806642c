// kestrune-run's second generator: Philox4x64-10 of Random123 under the run's key, in the run's
// stream, each 64-bit word made a single in (0, 1) and handed to the program's deviates one
// sample at a time.
#pragma once

#include <cstdint>

namespace kestrune::run {

// The four words of one block: Philox4x64 with ten rounds at a counter under a key.
struct philox_block {
    std::uint64_t words[4];
};
philox_block philox_block_at(const std::uint64_t (&counter)[4], const std::uint64_t (&key)[2]);

// Draw d (from 0) of stream K under key S: word d mod 4 of the block at the counter
// {d / 4, K, 0, 0} under the key {S, 0}. Every stream holds 2^66 draws, none of another's.
std::uint64_t philox_word(std::uint64_t key, std::uint64_t stream, std::uint64_t draw);

// The single of a word: its top 24 bits with the lowest of them set, times 2^-24, exactly:
// (1 | w >> 40) / 2^24. The 2^23 odd multiples of 2^-24, from 2^-24 to 1 - 2^-24, each from
// 2^41 words; never 0, 1/2 or 1.
float uniform_of_word(std::uint64_t word);

// values[0 .. count - 1]: the uniforms of draws first, first + 1, ... of the stream.
void fill_philox_uniforms(std::uint64_t key, std::uint64_t stream, std::uint64_t first,
                          float* values, int count);

// The run's stream, from its draw 0.
void start_philox_stream(std::uint64_t key, std::uint64_t stream);

// The stream's next uniforms, as many as one sample of the working storage's counts draws,
// supplied to the deviates; the sample after takes the draws after them.
void supply_next_philox_sample();

// Draws the stream has supplied so far.
std::uint64_t philox_draws_supplied();

}  // namespace kestrune::run
