/*
 * Gives draw_standard_normals a short list of uniforms through supply_uniforms, then checks the
 * deviates left in ws.z, the generator's state, and that a list too short for the variable count
 * ends the process.
 */
#include "generate/supplied_uniforms.h"

#include <gtest/gtest.h>

#include "app/working_storage.h"
#include "generate/normal_deviates.h"
#include "generate/uniform_source.h"

namespace kestrune::testing {
namespace {

// The deviates take the supplied values in order and leave the program's generator where it
// was; without them they take the generator's again.
TEST(SuppliedUniformsTest, DeviatesTakeTheSuppliedValuesAndLeaveTheGeneratorAlone) {
    ws = working_storage{};
    set_generator_state(0x123456);
    const float values[] = {0.5f, 0.0f, 0x1p-24f, 0.25f};
    supply_uniforms(values, 4);
    EXPECT_TRUE(uniforms_supplied());
    draw_standard_normals(3.0f);
    // Three variables take two whole pairs, so all four values are used up although the second
    // pair's sine deviate gets no position.
    EXPECT_EQ(supplied_uniforms_left(), 0);
    EXPECT_EQ(ws.z(1), form_normal_pair(0.5f, 0.0f).cosine_deviate);
    EXPECT_EQ(ws.z(2), form_normal_pair(0.5f, 0.0f).sine_deviate);
    EXPECT_EQ(ws.z(3), form_normal_pair(0x1p-24f, 0.25f).cosine_deviate);
    EXPECT_EQ(generator_state(), 0x123456u);

    // A count of 0 hands drawing back to the generator, still at 0x123456, so setting that state
    // again below replays the same two uniforms.
    supply_uniforms(nullptr, 0);
    EXPECT_FALSE(uniforms_supplied());
    draw_standard_normals(1.0f);
    set_generator_state(0x123456);
    const float u1 = next_uniform();
    const float u2 = next_uniform();
    EXPECT_EQ(ws.z(1), form_normal_pair(u1, u2).cosine_deviate);
}

TEST(SuppliedUniformsTest, ADrawBeyondTheSuppliedValuesEndsTheProcess) {
    const float values[] = {0.5f, 0.5f};
    // Three variables need four uniforms and two are given. The death test runs the statement in a
    // child process, so this list never replaces the source here.
    EXPECT_DEATH(
        {
            supply_uniforms(values, 2);
            draw_standard_normals(3.0f);
        },
        "");
}

}  // namespace
}  // namespace kestrune::testing
