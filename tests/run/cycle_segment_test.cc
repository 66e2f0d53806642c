// A run's place on the cycle against the generator stepped draw by draw, the overlap of two
// segments, and the README's old grid of 16 runs seeded 1 to 16, four pairs of which share draws.
#include "run/cycle_segment.h"

#include <gtest/gtest.h>

#include <map>

#include "generate/uniform_source.h"

namespace kestrune::run {
namespace {

// The position of every state, from walking the whole cycle once from the state 0.
std::map<std::uint32_t, long long> walked_positions(const std::vector<std::uint32_t>& states) {
    std::vector<unsigned char> wanted(static_cast<std::size_t>(cycle_length));
    for (std::uint32_t s : states)
        wanted[s] = 1;
    std::map<std::uint32_t, long long> found;
    const std::uint32_t saved = generator_state();
    set_generator_state(0);
    for (long long p = 1; p <= cycle_length; ++p) {
        next_uniform();
        if (wanted[generator_state()]) found[generator_state()] = p;
    }
    set_generator_state(saved);
    return found;
}

TEST(CycleSegmentTest, FirstDrawIsTheStepAfterTheSeededStateOnTheWalkedCycle) {
    const std::uint16_t words[] = {0, 1, 10, 12, 61048, 57975, 65535};
    std::vector<std::uint32_t> after_seeding;
    for (std::uint16_t w : words) {
        set_generator_state(state_seeded_with(w));
        next_uniform();
        after_seeding.push_back(generator_state());
    }
    const auto walked = walked_positions(after_seeding);
    for (std::size_t k = 0; k < std::size(words); ++k) {
        const cycle_segment s = segment_of_run(words[k], 1000);
        EXPECT_EQ(s.first, walked.at(after_seeding[k])) << words[k];
        EXPECT_EQ(s.first % seed_spacing, 1) << words[k];
        EXPECT_EQ(seed_word_of_slot(slot_of_seed_word(words[k])), words[k]);
    }
    // The draw of exactly 0 is the cycle's last position: seed word 0 starts right after it.
    EXPECT_EQ(segment_of_run(0, 1).first, 1);
}

// Seed 1's stream is seed 61048's from its 257th uniform: 128 cases of 2 variables later.
TEST(CycleSegmentTest, SeedWordsInsideASegmentStartOnItsLaterDraws) {
    const cycle_segment s = segment_of_run(61048, 2 * 200);
    EXPECT_EQ(seed_words_inside(s), 1);
    EXPECT_EQ(seed_words_inside(s, 8), std::vector<std::uint16_t>{1});
    EXPECT_EQ(shared_uniforms(s, segment_of_run(1, 2 * 200)), 400 - 256);
    set_generator_state(state_seeded_with(61048));
    for (int k = 0; k < 256; ++k)
        next_uniform();
    EXPECT_EQ(generator_state(), state_seeded_with(1));
    EXPECT_EQ(seed_words_inside(segment_of_run(5, 256)), 0);
    EXPECT_EQ(seed_words_inside(segment_of_run(5, 257)), 1);
    EXPECT_EQ(seed_words_inside(segment_of_run(5, cycle_length)), seed_word_count - 1);
}

TEST(CycleSegmentTest, UniformsPerCaseCountTheDeviatesDraws) {
    const std::pair<float, long long> cases[] = {
        {0.0f, 0}, {1.0f, 2}, {2.0f, 2}, {2.5f, 2}, {3.0f, 4}, {7.5f, 8}, {10.0f, 10},
    };
    for (const auto& [variables, uniforms] : cases)
        EXPECT_EQ(uniforms_per_case(variables), uniforms) << variables;
}

TEST(CycleSegmentTest, SharedUniformsOfTwoSegmentsOnTheCircle) {
    auto at = [](long long first, long long uniforms) {
        cycle_segment s;
        s.first = first;
        s.uniforms = uniforms;
        s.last = (first + uniforms - 2) % cycle_length + 1;
        return s;
    };
    struct overlap_case {
        cycle_segment a, b;
        long long shared;
    };
    const overlap_case cases[] = {
        {at(1, 256), at(257, 256), 0},                // neighbours
        {at(1, 257), at(257, 256), 1},                // one draw into the next
        {at(1, 1000), at(257, 10), 10},               // inside
        {at(cycle_length - 99, 200), at(1, 50), 50},  // round past the end
        {at(cycle_length - 99, 200), at(cycle_length - 9, 20), 20},
        {at(cycle_length - 99, 200), at(101, 10), 0},
        {at(257, cycle_length), at(1, 300), 300},  // the whole cycle
        {at(1, 0), at(1, 300), 0},                 // no draw at all
    };
    for (const overlap_case& c : cases) {
        EXPECT_EQ(shared_uniforms(c.a, c.b), c.shared) << c.a.first << "+" << c.a.uniforms;
        EXPECT_EQ(shared_uniforms(c.b, c.a), c.shared);
    }
    EXPECT_EQ(describe_positions(at(cycle_length - 99, 200)),
              "positions 16777117 to 100 (200 uniforms, round past position 16777216)");
}

// The README's grid of old: 1000 samples of 20, 50, 100 and 200 cases of 4 variables, seeds 1
// to 16. The shared uniforms are those a brute-force walk of the cycle finds.
TEST(CycleSegmentTest, TheOldGridSeededByJobNumberHasFourOverlappingPairs) {
    std::vector<cycle_segment> runs;
    for (long long cases : {20, 50, 100, 200})
        for (int r = 0; r < 4; ++r)
            runs.push_back(
                segment_of_run(static_cast<std::uint16_t>(runs.size() + 1), 4 * cases * 1000));
    std::map<std::pair<int, int>, long long> overlapping;
    for (std::size_t i = 0; i < runs.size(); ++i)
        for (std::size_t j = i + 1; j < runs.size(); ++j)
            if (const long long shared = shared_uniforms(runs[i], runs[j]); shared > 0)
                overlapping[{static_cast<int>(i + 1), static_cast<int>(j + 1)}] = shared;
    const std::map<std::pair<int, int>, long long> expected = {
        {{3, 14}, 10240}, {{3, 15}, 35968}, {{6, 13}, 82944}, {{10, 12}, 43136}};
    EXPECT_EQ(overlapping, expected);
}

}  // namespace
}  // namespace kestrune::run
