// Whole samples of 1000 cases on 10 variables (reset, generation with data.out, statistics,
// stats.out block) against the file protocol's system calls alone for lines of the same length,
// and the numeric work without any file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/working_storage.h"
#include "generate/case_generation.h"
#include "generate/cholesky_factor.h"
#include "generate/normal_deviates.h"
#include "generate/uniform_source.h"
#include "services/extended_arithmetic.h"
#include "stats/sample_statistics.h"
#include "stats/stats_report.h"

namespace kestrune {
namespace {

constexpr float variables = 10.0f;
constexpr float cases = 1000.0f;
constexpr int line_length = 70;  // ten "##.###" fields with their blanks

// A scratch directory for data.out and stats.out, entered for the benchmark's lifetime.
struct scratch_directory {
    std::string path;
    std::string previous;

    scratch_directory() {
        char name[] = "/tmp/kestrune_bench_XXXXXX";
        path = ::mkdtemp(name);
        char here[4096];
        previous = ::getcwd(here, sizeof here);
        if (::chdir(path.c_str()) != 0) std::abort();
    }
    ~scratch_directory() {
        ::unlink("data.out");
        ::unlink("stats.out");
        ::unlink("protocol.out");
        if (::chdir(previous.c_str()) != 0) std::abort();
        ::rmdir(path.c_str());
    }
};

void prepare_run() {
    set_extended_precision();
    ws = working_storage{};
    ws.variable_count = variables;
    ws.case_count = cases;
    for (int i = 1; i <= max_variables; ++i) {
        for (int j = 1; j <= max_variables; ++j)
            ws.corr(i, j) = i == j ? 1.0f : 0.3f;
    }
    factor_correlation_matrix(variables);
    set_generator_state(0x58E500);  // seeded as at noon
}

// What the file layer has to do for one line at least: open, find the end, write, close.
void append_line_by_system_calls(const char* line) {
    const int descriptor = ::open("protocol.out", O_RDWR | O_CREAT, 0666);
    struct stat status {};
    ::fstat(descriptor, &status);
    char tail[128];
    const off_t start = status.st_size > 128 ? status.st_size - 128 : 0;
    const ssize_t got =
        ::pread(descriptor, tail, static_cast<std::size_t>(status.st_size - start), start);
    benchmark::DoNotOptimize(got);
    const ssize_t put = ::pwrite(descriptor, line, line_length, status.st_size);
    benchmark::DoNotOptimize(put);
    ::close(descriptor);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs one whole sample and then 1000 protocol-only lines; the benchmark's time
// is the whole sample's, and the counters give both per case and their ratio.
void whole_sample_against_file_protocol(benchmark::State& state) {
    scratch_directory scratch;
    prepare_run();
    char line[line_length];
    std::memset(line, ' ', sizeof line);
    line[line_length - 2] = '\r';
    line[line_length - 1] = '\n';
    double whole = 0;
    double protocol = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reset_sample_storage();
        generate_sample_cases(variables, cases);
        compute_sample_statistics(variables, cases);
        append_stats_report(1.0f, 1.0f, variables, cases);
        const double sample_seconds = seconds_since(start);
        whole += sample_seconds;
        state.SetIterationTime(sample_seconds);

        const auto protocol_start = std::chrono::steady_clock::now();
        for (int c = 0; c < 1000; ++c)
            append_line_by_system_calls(line);
        protocol += seconds_since(protocol_start);
        // Keep the files small; their length does not enter the protocol.
        ::unlink("data.out");
        ::unlink("protocol.out");
    }
    const double samples = static_cast<double>(state.iterations());
    state.counters["whole_us_per_case"] = whole / samples / 1000.0 * 1e6;
    state.counters["protocol_us_per_case"] = protocol / samples / 1000.0 * 1e6;
    state.counters["whole_over_protocol"] = whole / protocol;
}
BENCHMARK(whole_sample_against_file_protocol)->UseManualTime()->Unit(benchmark::kMillisecond);

// The numeric work of a sample without data.out: deviates, transform, statistics.
void numeric_work_alone(benchmark::State& state) {
    prepare_run();
    for (auto _ : state) {
        reset_sample_storage();
        for (float c : count_from(1.0f, cases)) {
            draw_standard_normals(variables);
            transform_case(variables, c);
        }
        compute_sample_statistics(variables, cases);
        benchmark::DoNotOptimize(ws.r(1, 2));
    }
    state.counters["us_per_case"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(numeric_work_alone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
