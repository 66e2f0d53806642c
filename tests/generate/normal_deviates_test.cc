#include "generate/normal_deviates.h"

#include <gtest/gtest.h>

#include "app/working_storage.h"
#include "generate/uniform_source.h"
#include "tests/support/noon_seed.h"
#include "tests/support/run_process.h"
#include "tests/support/text_pattern.h"

namespace kestrune::testing {
namespace {

// Expected deviates are the exact values of r cos(theta) and r sin(theta), computed to 200
// bits from the single pi and the given u1, u2, then rounded to the nearest single.
TEST(NormalDeviatesTest, PairsGiveTheExactSingles) {
    struct row {
        float u1, u2;
        float cosine_deviate, sine_deviate;
    };
    const row rows[] = {
        {0.5f, 0.0f, 0x1.2d6abep+0f, 0.0f},  // sqrt(2 ln 2) = 1.1774100; angle 0
        // The single pi lies above pi, so a quarter turn overshoots: a tiny negative cosine.
        {0.5f, 0.25f, -0x1.ba177p-25f, 0x1.2d6abep+0f},
        {0x1p-24f, 0.0f, 0x1.7128acp+2f, 0.0f},  // the largest radius, 5.7681074
        // The first pair of an unseeded run: 11837123 and 8949370 over 2^24.
        {11837123 * 0x1p-24f, 8949370 * 0x1p-24f, -0x1.a23a64p-1f, -0x1.6495c6p-3f},
    };
    for (const row& r : rows) {
        const normal_pair pair = form_normal_pair(r.u1, r.u2);
        EXPECT_EQ(pair.cosine_deviate, r.cosine_deviate) << r.u1 << " " << r.u2;
        EXPECT_EQ(pair.sine_deviate, r.sine_deviate) << r.u1 << " " << r.u2;
    }
}

// Positions filled and uniform values drawn for each variable count: z(j) for odd j is the
// cosine deviate of pair (j + 1) / 2, for even j the sine deviate of pair j / 2.
TEST(NormalDeviatesTest, VariableCountDecidesPairsAndPositions) {
    struct row {
        float variable_count;
        int filled;
        int draws;
    };
    const row rows[] = {
        {0.0f, 0, 0}, {-2.0f, 0, 0}, {1.0f, 1, 2},    {2.0f, 2, 2},
        {2.5f, 2, 2}, {3.0f, 3, 4},  {10.0f, 10, 10},
    };
    constexpr std::uint32_t start = noon_generator_state;
    for (const row& r : rows) {
        // The pairs that these draws will give, from the same states.
        set_generator_state(start);
        normal_pair pairs[5]{};
        for (normal_pair& pair : pairs) {
            const float u1 = next_uniform();
            const float u2 = next_uniform();
            pair = form_normal_pair(u1, u2);
        }
        set_generator_state(start);
        for (int j = 1; j <= max_variables; ++j)
            ws.z(j) = 99.0f;
        draw_standard_normals(r.variable_count);

        set_generator_state(start);
        for (int k = 0; k < r.draws; ++k)
            next_uniform();
        const std::uint32_t expected_state = generator_state();
        set_generator_state(start);
        draw_standard_normals(r.variable_count);
        EXPECT_EQ(generator_state(), expected_state) << r.variable_count;

        for (int j = 1; j <= max_variables; ++j) {
            const normal_pair& pair = pairs[(j - 1) / 2];
            const float expected = j > r.filled ? 99.0f
                                   : j % 2 == 1 ? pair.cosine_deviate
                                                : pair.sine_deviate;
            EXPECT_EQ(ws.z(j), expected) << "n " << r.variable_count << " z(" << j << ")";
        }
    }
}

TEST(NormalDeviatesTest, ZeroUniformStopsAtTheLogarithm) {
    const process_result result = run_process({GENERATE_PROBE, "log_zero"}, {});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(matches_whole(
        result.output,
        "\r\nIllegal function call in module KESTRUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"))
        << result.output;
}

}  // namespace
}  // namespace kestrune::testing
