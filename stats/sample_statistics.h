// Per-sample statistics: the reset of the per-sample arrays, and the sums, means, standard
// deviations and correlations of the sample in scores.
#pragma once

namespace kestrune {

// Zeroes the per-sample arrays over their fixed bounds 1..10 and 1..1000.
void reset_sample_storage();

void compute_sample_statistics(float variable_count, float case_count);

}  // namespace kestrune
