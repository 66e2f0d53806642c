// --overlaps RECORD...: the pairs of runs, from their records, whose draws on the generator's
// cycle overlap, with the uniforms each pair shares.
#pragma once

#include <string>
#include <vector>

#include "run/cycle_segment.h"

namespace kestrune::run {

struct recorded_run {
    std::string path;
    int seed = 0;
    cycle_segment segment;
};

// The run's segment from its record; a record without one (from an older kestrune-run) gives
// it from its seed and counts. False with what is wrong.
[[nodiscard]] bool read_recorded_run(const std::string& path, recorded_run& run,
                                     std::string& message);

// Every overlapping pair on the standard output, then how many; 0 when none, 1 when some, 2
// when a record cannot be read.
int list_overlaps(const std::vector<std::string>& records);

}  // namespace kestrune::run
