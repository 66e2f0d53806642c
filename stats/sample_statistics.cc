#include "stats/sample_statistics.h"

namespace kestrune {

void reset_sample_storage() {}
void compute_sample_statistics(float, float) {}

}  // namespace kestrune
