#include "generate/uniform_source.h"

namespace kestrune {

float clock_seconds() { return 0.0f; }
void seed_uniform_source(double) {}
float next_uniform() { return 0.5f; }

}  // namespace kestrune
