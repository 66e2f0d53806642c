// Philox runs among others: the stream of a planned run, a Philox run's place in its stream,
// and the draws two recorded runs of Philox share.
#pragma once

#include <cstdint>
#include <string>

#include "run/cycle_segment.h"

namespace kestrune::run {

inline constexpr const char* philox_generator_name = "philox4x64-10";

// The stream of replication r of condition c (both from 1): c in the high 32 bits, r in the low,
// so a run's stream depends on its own row and replication alone, whatever rows are added.
std::uint64_t planned_stream(long long condition, long long replication);

// Most replications of one condition in a Philox study: all that its row's streams hold.
inline constexpr long long most_philox_replications = (1LL << 31) - 1;

// Draws 1 .. uniforms of a stream: every Philox run starts at its stream's first draw.
cycle_segment philox_segment(std::uint64_t key, std::uint64_t stream, long long uniforms);

// "draws 1 to 120 (120 uniforms) of stream 12 under key 5; the program's cycle limit does not
// apply".
std::string describe_stream_draws(const cycle_segment& segment);

// The draws two Philox runs share: those of the shorter run when key and stream are the same,
// else none.
long long philox_shared_uniforms(const cycle_segment& a, const cycle_segment& b);

}  // namespace kestrune::run
