// A run's place on the generator's one cycle of 2^24 uniforms: the positions of its first and
// last draw, how many it draws, and the seed words whose own runs start inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_request.h"

namespace kestrune::run {

// Positions run from 1 to 2^24: position p is the draw that hands out the state p steps after
// the state 0, so the one draw of exactly 0 is the last position of the cycle. The seed words'
// starts lie seed_spacing positions apart, the first draw of one slot of the cycle each.
inline constexpr long long cycle_length = 1LL << 24;
inline constexpr long long seed_word_count = 1LL << 16;
inline constexpr long long seed_spacing = cycle_length / seed_word_count;

struct cycle_segment {
    std::string generator = "lcg24";  // the program's own generator
    long long first = 1;              // position of the first draw
    long long last = 0;               // of the last: below first when it goes round past 2^24
    long long uniforms = 0;           // draws in all; beyond 2^24 the run repeats its own
    std::uint64_t key = 0;            // philox4x64-10: the key and the stream, drawn from 1 on
    std::uint64_t stream = 0;
};

// The uniforms that one case draws, counted on the library's own deviates; those of a run.
long long uniforms_per_case(float variable_count);
long long uniforms_of_run(const run_request& request);

// The slot of the cycle (0 .. 65535) whose first draw is a start word's first draw, and back.
long long slot_of_seed_word(std::uint16_t word);
std::uint16_t seed_word_of_slot(long long slot);

cycle_segment segment_of_run(std::uint16_t word, long long uniforms);

// The other seed words whose first draw lies inside the segment, in the order of the cycle:
// how many there are, and the first `most` of them.
long long seed_words_inside(const cycle_segment& segment);
std::vector<std::uint16_t> seed_words_inside(const cycle_segment& segment, std::size_t most);

// The positions that both segments draw.
long long shared_uniforms(const cycle_segment& a, const cycle_segment& b);

// "positions 65537 to 105536 (40000 uniforms)", saying when it goes round the cycle.
std::string describe_positions(const cycle_segment& segment);

// "no other seed word starts inside", "156 other seed words start inside".
std::string describe_words_inside(const cycle_segment& segment);

}  // namespace kestrune::run
