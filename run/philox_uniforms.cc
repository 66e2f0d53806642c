#include "run/philox_uniforms.h"

#include <Random123/philox.h>

#include <cstdlib>

#include "app/working_storage.h"
#include "generate/case_generation.h"
#include "generate/supplied_uniforms.h"

namespace kestrune::run {
namespace {

// A case of at most 10 variables draws at most 5 pairs, and a sample has at most 1000 cases.
constexpr int most_uniforms_per_sample = max_variables * max_cases;

float sample_uniforms[most_uniforms_per_sample];  // the sample's values, taken by the deviates
std::uint64_t run_key = 0;
std::uint64_t run_stream = 0;
std::uint64_t next_draw = 0;  // the stream's first draw not yet supplied

}  // namespace

philox_block philox_block_at(const std::uint64_t (&counter)[4], const std::uint64_t (&key)[2]) {
    const r123::Philox4x64::ctr_type c = {{counter[0], counter[1], counter[2], counter[3]}};
    const r123::Philox4x64::key_type k = {{key[0], key[1]}};
    const r123::Philox4x64::ctr_type out = r123::Philox4x64()(c, k);
    return {{out[0], out[1], out[2], out[3]}};
}

std::uint64_t philox_word(std::uint64_t key, std::uint64_t stream, std::uint64_t draw) {
    return philox_block_at({draw / 4, stream, 0, 0}, {key, 0}).words[draw % 4];
}

float uniform_of_word(std::uint64_t word) {
    // A whole number below 2^24 converts exactly, and the power of two scales it exactly.
    return static_cast<float>(static_cast<std::uint32_t>(1 | word >> 40)) * 0x1p-24f;
}

void fill_philox_uniforms(std::uint64_t key, std::uint64_t stream, std::uint64_t first,
                          float* values, int count) {
    // One block gives four draws: a block is computed once for the words of it that are wanted.
    std::uint64_t draw = first;
    for (int k = 0; k < count;) {
        const philox_block block = philox_block_at({draw / 4, stream, 0, 0}, {key, 0});
        for (std::uint64_t w = draw % 4; w < 4 && k < count; ++w, ++k, ++draw)
            values[k] = uniform_of_word(block.words[w]);
    }
}

void start_philox_stream(std::uint64_t key, std::uint64_t stream) {
    run_key = key;
    run_stream = stream;
    next_draw = 0;
}

void supply_next_philox_sample() {
    const int count = uniforms_per_sample(ws.variable_count, ws.case_count);
    // The counts are the dialogue's, at most 10 variables and 1000 cases.
    if (count > most_uniforms_per_sample) std::abort();
    fill_philox_uniforms(run_key, run_stream, next_draw, sample_uniforms, count);
    next_draw += static_cast<std::uint64_t>(count);
    supply_uniforms(sample_uniforms, count);
}

std::uint64_t philox_draws_supplied() {
    return next_draw;
}

}  // namespace kestrune::run
