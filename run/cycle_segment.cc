/*
 * Places runs on the generator's cycle, to tell which stretch of draws a run uses, which other
 * seed words start inside it and how many draws two runs share. Positions count from 1 and wrap
 * after cycle_length. A run's count from uniforms_of_run and its seed word go into segment_of_run,
 * whose segment the other functions take. The table from slots back to words is built on first
 * need and kept.
 */
#include "run/cycle_segment.h"

#include <algorithm>
#include <array>

#include "generate/case_generation.h"
#include "generate/uniform_source.h"

namespace kestrune::run {
namespace {

// The position of the draw that hands out `state`.
long long position_of(std::uint32_t state) {
    const long long steps = steps_between(0, state);
    // next_uniform steps before it returns, so position p hands out the state p steps after 0, and
    // state 0 itself comes last in the cycle.
    return steps == 0 ? cycle_length : steps;
}

long long wrapped(long long position) {
    return (position - 1) % cycle_length + 1;
}

// The words in the order of the cycle, filled once from the library's own seeding.
std::array<std::uint16_t, seed_word_count> word_of_slot;
bool slots_filled = false;

// Inverts slot_of_seed_word; distinct words have distinct states and so distinct slots, which
// leaves no entry unfilled.
void fill_slots() {
    if (slots_filled) return;
    for (long long word = 0; word < seed_word_count; ++word) {
        const auto w = static_cast<std::uint16_t>(word);
        word_of_slot[static_cast<std::size_t>(slot_of_seed_word(w))] = w;
    }
    slots_filled = true;
}

}  // namespace

// Three variables need 4 uniforms, as the third takes a pair of its own.
long long uniforms_per_case(float variable_count) {
    return uniforms_per_sample(variable_count, 1.0f);
}

long long uniforms_of_run(const run_request& request) {
    return uniforms_per_case(request.variable_count) * request.cases * request.samples;
}

long long slot_of_seed_word(std::uint16_t word) {
    // A seeded state's first draw is the position after the state's own.
    return position_of(state_seeded_with(word)) % cycle_length / seed_spacing;
}

std::uint16_t seed_word_of_slot(long long slot) {
    fill_slots();
    return word_of_slot[static_cast<std::size_t>(slot % seed_word_count)];
}

cycle_segment segment_of_run(std::uint16_t word, long long uniforms) {
    cycle_segment segment;
    segment.first = slot_of_seed_word(word) * seed_spacing + 1;
    segment.uniforms = uniforms;
    // The last position is inclusive, and an empty segment ends just before its first. From
    // 16776961, 300 uniforms end at 16777260, wrapped to 44.
    segment.last = uniforms == 0 ? segment.first - 1
                                 : wrapped(segment.first + std::min(uniforms, cycle_length) - 1);
    return segment;
}

// The run's own start is not counted; the next one lies seed_spacing further on, so it takes
// seed_spacing + 1 uniforms to reach it.
long long seed_words_inside(const cycle_segment& segment) {
    if (segment.uniforms >= cycle_length) return seed_word_count - 1;
    return segment.uniforms == 0 ? 0 : (segment.uniforms - 1) / seed_spacing;
}

std::vector<std::uint16_t> seed_words_inside(const cycle_segment& segment, std::size_t most) {
    std::vector<std::uint16_t> words;
    const long long slot = (segment.first - 1) / seed_spacing;
    const long long count = seed_words_inside(segment);
    // Words come in cycle order, and seed_word_of_slot wraps slots past the last.
    for (long long k = 1; k <= count && words.size() < most; ++k)
        words.push_back(seed_word_of_slot(slot + k));
    return words;
}

long long shared_uniforms(const cycle_segment& a, const cycle_segment& b) {
    if (a.uniforms == 0 || b.uniforms == 0) return 0;
    // Positions count once however often a run passes them, hence the cap.
    if (a.uniforms >= cycle_length) return std::min(b.uniforms, cycle_length);
    if (b.uniforms >= cycle_length) return a.uniforms;
    // Each segment as one or two pieces of [0, 2^24), their overlaps added up.
    struct piece {
        long long from, to;  // from <= p < to
    };
    // Both segments are shorter than the cycle here, so each wraps at most once and its pieces
    // never overlap. The 300 uniforms from 16776961 split into 256 and 44; without a wrap the
    // second piece is empty.
    auto pieces = [](const cycle_segment& s, piece out[2]) {
        const long long from = s.first - 1;
        const long long to = from + s.uniforms;
        out[0] = {from, std::min(to, cycle_length)};
        out[1] = {0, to > cycle_length ? to - cycle_length : 0};
    };
    piece pa[2];
    piece pb[2];
    pieces(a, pa);
    pieces(b, pb);
    long long shared = 0;
    for (const piece& x : pa)
        for (const piece& y : pb)
            shared += std::max(0LL, std::min(x.to, y.to) - std::max(x.from, y.from));
    return shared;
}

std::string describe_positions(const cycle_segment& segment) {
    const std::string count =
        std::to_string(segment.uniforms) + (segment.uniforms == 1 ? " uniform" : " uniforms");
    if (segment.uniforms == 0) return "no position (0 uniforms)";
    std::string text = "positions " + std::to_string(segment.first) + " to " +
                       std::to_string(segment.last) + " (" + count;
    // Tested before the wrap below, because a segment longer than the cycle can also end before
    // its first position.
    if (segment.uniforms > cycle_length) return text + ", round the whole cycle and on)";
    if (segment.last < segment.first) text += ", round past position 16777216";
    return text + ")";
}

std::string describe_words_inside(const cycle_segment& segment) {
    const long long inside = seed_words_inside(segment);
    if (inside == 0) return "no other seed word starts inside";
    return std::to_string(inside) +
           (inside == 1 ? " other seed word starts inside" : " other seed words start inside");
}

}  // namespace kestrune::run
