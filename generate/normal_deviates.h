// Independent standard normal deviates for one case, by the Box-Muller transform of pairs of
// uniform values.
#pragma once

namespace kestrune {

// Fills z(1..n) from pairs of uniform values: the cosine deviate, then the sine deviate.
void draw_standard_normals(float variable_count);

}  // namespace kestrune
