#include "generate/supplied_uniforms.h"

#include <cstdlib>

namespace kestrune {
namespace {

const float* supplied = nullptr;  // a companion's values for the sample, null for the program
int supplied_left = 0;            // of them, those still to be taken

}  // namespace

void supply_uniforms(const float* values, int count) {
    supplied = values;
    supplied_left = count;
}

bool uniforms_supplied() {
    return supplied != nullptr;
}

float next_supplied_uniform() {
    // The caller supplies exactly what a sample draws; drawing more would take values that
    // nobody chose, so the process ends here.
    if (supplied_left <= 0) std::abort();
    --supplied_left;
    return *supplied++;
}

int supplied_uniforms_left() {
    return supplied_left;
}

}  // namespace kestrune
