/*
 * Checks Philox draws at three levels: raw 64-bit words, their conversion to single-precision
 * uniforms, and the hand-over of uniforms sample by sample. Words are held against published
 * vectors and numpy's generator, and the conversion against Random123's own. A draw is named by
 * key, stream and index, so a fill may begin at an arbitrary index. The last test goes through the
 * shared working storage and uniform supply, where the counts must be set and the stream started
 * before a sample is supplied.
 */
#include "run/philox_uniforms.h"

#include <gtest/gtest.h>

#include <Random123/uniform.hpp>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/working_storage.h"
#include "generate/supplied_uniforms.h"
#include "tests/support/run_process.h"

namespace kestrune::testing::philox_uniforms_test {
namespace {

using run::fill_philox_uniforms;
using run::philox_word;
using run::uniform_of_word;

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// The numerator of a uniform over 2^24, which must be a whole number.
std::uint32_t numerator_of(float u) {
    // Scaling by a power of two changes only the exponent, so no rounding here can hide a stray
    // fraction.
    const float scaled = u * 0x1p24f;
    // The cast drops any fraction, so the two sides differ unless the scaled value was whole. A
    // mismatch fails the test but still returns the truncated number.
    EXPECT_EQ(scaled, static_cast<float>(static_cast<std::uint32_t>(scaled))) << u;
    return static_cast<std::uint32_t>(scaled);
}

TEST(PhiloxUniformsTest, BlocksAreRandom123sKnownAnswers) {
    struct row {
        std::uint64_t counter[4];
        std::uint64_t key[2];
        std::uint64_t words[4];
    };
    // Random123's known-answer vectors for philox4x64 with 10 rounds.
    const row rows[] = {
        {{0, 0, 0, 0},
         {0, 0},
         {0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b}},
        {{all_ones, all_ones, all_ones, all_ones},
         {all_ones, all_ones},
         {0x87b092c3013fe90b, 0x438c3c67be8d0224, 0x9cc7d7c69cd777b6, 0xa09caebf594f0ba0}},
        {{0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89},
         {0x452821e638d01377, 0xbe5466cf34e90c6c},
         {0xa528f45403e61d95, 0x38c72dbd566e9788, 0xa5a1610e72fd18b5, 0x57bd43b5e52b7fe6}},
    };
    for (const row& r : rows) {
        const run::philox_block block = run::philox_block_at(r.counter, r.key);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(block.words[w], r.words[w]) << std::hex << r.counter[0] << " word " << w;
    }
    // Draws 0 .. 3 of stream 0 under key 0 are the block at counter 0 under key 0.
    EXPECT_EQ(philox_word(0, 0, 0), 0x16554d9eca36314cu);
    // Together with draw 0 this pins the order in which a block's four words are dealt: draw 3 is
    // its last word, not its first.
    EXPECT_EQ(philox_word(0, 0, 3), 0x7e68b68aec7ba23bu);
}

TEST(PhiloxUniformsTest, WordBecomesAnOddMultipleOfTwoToTheMinus24) {
    struct row {
        std::uint64_t word;
        float uniform;
    };
    // The numerator is the word's top 24 bits with the lowest of them set. For 2^41 those bits are
    // 2, which becomes 3; for 2^63 they are 2^23, which becomes 2^23 + 1, just above one half.
    const row rows[] = {
        {0, 0x1p-24f},                             // the least: never 0
        {(std::uint64_t{1} << 40) - 1, 0x1p-24f},  // the low 40 bits do not count
        {std::uint64_t{1} << 40, 0x1p-24f},        // nor does bit 40, which the odd numerator sets
        {std::uint64_t{1} << 41, 3 * 0x1p-24f},
        {std::uint64_t{1} << 63, 0.5f + 0x1p-24f},  // never 1/2
        {(std::uint64_t{1} << 63) - 1, 0.5f - 0x1p-24f},
        {all_ones, 1.0f - 0x1p-24f},  // the greatest: never 1
    };
    for (const row& r : rows)
        EXPECT_EQ(uniform_of_word(r.word), r.uniform) << std::hex << r.word;
}

TEST(PhiloxUniformsTest, MappingIsRandom123sFixedPointSingle) {
    // Words in a prime stride over all 2^64, and every top-24-bit pattern's ends.
    for (std::uint64_t w = 0, k = 0; k < 200000; ++k, w += 0x9E3779B97F4A7C15u) {
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ(uniform_of_word(w), (r123::u01fixedpt<float, std::uint64_t>(w))) << w;
        const float u = uniform_of_word(w);
        // An odd numerator rules out all three values, since 0, 1/2 and 1 would need the even
        // numerators 0, 2^23 and 2^24.
        EXPECT_TRUE(u > 0.0f && u < 1.0f && u != 0.5f) << w;
    }
}

TEST(PhiloxUniformsTest, WordsAndUniformsAgreeWithNumpysPhilox) {
    struct row {
        std::uint64_t key;
        std::uint64_t stream;
        std::uint64_t first;
        int count;
    };
    // With four words to a block, draws 2 to 8 take the end of one block, a whole one and the
    // start of a third. Draw 1000000000000000003 is the last word of its block, so the next draw
    // must carry into a new counter.
    const row rows[] = {
        {0, 0, 0, 9},                      // across two blocks into a third
        {20270101, 3, 2, 7},               // from inside a block
        {all_ones, all_ones, 41, 6},       // the largest key and stream
        {1, 999, 1000000000000000003, 5},  // far into a stream
        {0x243f6a8885a308d3, 1, 0, 4},     //
    };
    // Debian's numpy belongs to Debian's python3, which a python3 earlier on the PATH may not be.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     KESTRUNE_SOURCE_DIR "/tests/run/philox_numpy.py"};
    // One process serves all rows, each passed as key:stream:first:count, so the answers come back
    // in row order as a single run of word and numerator pairs.
    for (const row& r : rows)
        argv.push_back(std::to_string(r.key) + ":" + std::to_string(r.stream) + ":" +
                       std::to_string(r.first) + ":" + std::to_string(r.count));
    const process_result numpy = run_process(argv, {});
    ASSERT_EQ(numpy.exit_status, 0) << numpy.output;
    std::istringstream lines(numpy.output);
    for (const row& r : rows) {
        std::vector<float> values(static_cast<std::size_t>(r.count));
        fill_philox_uniforms(r.key, r.stream, r.first, values.data(), r.count);
        for (int k = 0; k < r.count; ++k) {
            std::string word_hex;
            std::uint32_t numerator = 0;
            ASSERT_TRUE(lines >> word_hex >> numerator) << "numpy gave too few words";
            // The draw index counts from the start of the stream, not of the row, and is summed in
            // 64 bits because the far row exceeds an int.
            const std::uint64_t draw = r.first + static_cast<std::uint64_t>(k);
            EXPECT_EQ(philox_word(r.key, r.stream, draw), std::stoull(word_hex, nullptr, 16))
                << "key " << r.key << " stream " << r.stream << " draw " << draw;
            EXPECT_EQ(numerator_of(values[static_cast<std::size_t>(k)]), numerator)
                << "key " << r.key << " stream " << r.stream << " draw " << draw;
        }
    }
    std::string rest;
    // Leftover output would mean that the script and this loop disagree on the counts, so earlier
    // matches could not be relied on.
    EXPECT_FALSE(lines >> rest) << "numpy gave more words: " << rest;
}

TEST(PhiloxUniformsTest, SamplesTakeTheStreamsDrawsInTurn) {
    ws = working_storage{};
    // Three cases of 4 draws make 12 uniforms a sample, hence 24 for the two samples below.
    ws.variable_count = 3;  // 4 draws per case
    ws.case_count = 3;
    float expected[24];
    // Filled in one call, so the second sample matches from expected[12] on only if it continues
    // the stream instead of starting it again.
    fill_philox_uniforms(5, 8, 0, expected, 24);
    run::start_philox_stream(5, 8);
    for (int sample = 0; sample < 2; ++sample) {
        run::supply_next_philox_sample();
        EXPECT_EQ(supplied_uniforms_left(), 12);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(next_supplied_uniform(), expected[12 * sample + k]) << sample << " " << k;
    }
    EXPECT_EQ(run::philox_draws_supplied(), 24u);
    // The supply is shared state that outlives this test, so it is left with a count of zero.
    supply_uniforms(nullptr, 0);
}

}  // namespace
}  // namespace kestrune::testing::philox_uniforms_test
