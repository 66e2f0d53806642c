// Number texts of realistic values: scores (standard normal, within about ±6) through the score
// templates, correlations (within ±1) through the report templates, standard deviations and
// counts in free format. One iteration formats one number.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "services/numbers/number_format.h"

namespace {

std::vector<float> make_scores() {
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 1.5f);
    std::vector<float> values(4096);
    for (float& value : values)
        value = normal(random);
    return values;
}

std::vector<float> make_correlations() {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(4096);
    for (float& value : values)
        value = uniform(random);
    return values;
}

std::vector<float> make_free_values() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(0.5f, 2.0f);
    std::vector<float> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every other number a count (1 to 1000), the rest standard deviations.
        values[i] = i % 2 == 0 ? static_cast<float>(1 + i % 1000) : spread(random);
    }
    return values;
}

void run_template(benchmark::State& state, kestrune::number_template format,
                  const std::vector<float>& values) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrune::format_with_template(format, values[i]));
        i = (i + 1) & (values.size() - 1);  // a power of two
    }
    state.SetItemsProcessed(state.iterations());
}

void score_wide(benchmark::State& state) {
    run_template(state, kestrune::template_score_wide, make_scores());
}
void score_narrow(benchmark::State& state) {
    run_template(state, kestrune::template_score_narrow, make_scores());
}
void screen_report(benchmark::State& state) {
    run_template(state, kestrune::template_screen_report, make_correlations());
}
void stats_file(benchmark::State& state) {
    run_template(state, kestrune::template_stats_file, make_correlations());
}

void free_format(benchmark::State& state) {
    const std::vector<float> values = make_free_values();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrune::format_free(values[i]));
        i = (i + 1) & (values.size() - 1);  // a power of two
    }
    state.SetItemsProcessed(state.iterations());
}

void free_format_scores(benchmark::State& state) {
    const std::vector<float> values = make_scores();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrune::format_free(values[i]));
        i = (i + 1) & (values.size() - 1);  // a power of two
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(score_wide);
BENCHMARK(score_narrow);
BENCHMARK(screen_report);
BENCHMARK(stats_file);
BENCHMARK(free_format);
BENCHMARK(free_format_scores);

}  // namespace
