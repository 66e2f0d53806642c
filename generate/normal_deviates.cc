#include "generate/normal_deviates.h"

namespace kestrune {

void draw_standard_normals(float) {}

}  // namespace kestrune
