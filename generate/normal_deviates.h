// Independent standard normal deviates for one case, by the Box-Muller transform of pairs of
// uniform values.
#pragma once

namespace kestrune {

// Fills z(1..n) from pairs of uniform values: the cosine deviate, then the sine deviate. The
// values are next_uniform's, or a companion's while it supplies them (supplied_uniforms.h).
void draw_standard_normals(float variable_count);

// The two deviates of one pair: radius sqrt(ln(u1) * -2.0), angle (pi * 2.0) * u2 with the
// single pi, each deviate rounded to single once. u1 = 0 stops the run.
struct normal_pair {
    float cosine_deviate;
    float sine_deviate;
};
normal_pair form_normal_pair(float u1, float u2);

}  // namespace kestrune
