#include "generate/normal_deviates.h"

#include "app/working_storage.h"
#include "generate/supplied_uniforms.h"
#include "generate/uniform_source.h"
#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

constexpr float pi_single = 3.14159274f;  // 0x40490FDB, the single nearest pi, used as stored
static_assert(pi_single == 0x1.921fb6p+1f);

}  // namespace

normal_pair form_normal_pair(float u1, float u2) {
    // The sine deviate's radius and angle would be formed from the same u1 and u2 in the same
    // way, so both deviates share one radius, one angle and one sine-cosine evaluation.
    const extended radius = square_root(natural_log(u1) * extended(-2.0f));
    const extended angle = extended(pi_single) * extended(2.0f) * extended(u2);
    extended sine = 0;
    extended cosine = 0;
    sine_cosine(angle, &sine, &cosine);
    return {store_single(radius * cosine), store_single(radius * sine)};
}

namespace {

// The loop over either source, chosen once for the case, so that the program's own draws take
// no test of the source.
template <bool supplied>
void draw_from(float variable_count) {
    // An odd position draws a fresh pair and takes its cosine deviate; the even position after
    // it takes the sine deviate, which is never used when the counter then exceeds n.
    normal_pair pair{};
    for (float j : count_from(1.0f, variable_count)) {
        if (index_of(j) % 2 == 1) {
            const float u1 = supplied ? next_supplied_uniform() : next_uniform();
            const float u2 = supplied ? next_supplied_uniform() : next_uniform();
            pair = form_normal_pair(u1, u2);
            ws.z(j) = pair.cosine_deviate;
        } else {
            ws.z(j) = pair.sine_deviate;
        }
    }
}

}  // namespace

void draw_standard_normals(float variable_count) {
    if (uniforms_supplied()) {
        draw_from<true>(variable_count);
    } else {
        draw_from<false>(variable_count);
    }
}

}  // namespace kestrune
