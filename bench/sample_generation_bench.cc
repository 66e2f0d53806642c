// Whole samples of 1000 cases on 10 variables (reset, generation with data.out, statistics,
// stats.out block) against the file protocol's system calls alone for lines of the same length,
// and the numeric work without any file.
//
// On a loaded machine a mean drifts with the load, so every repetition is timed on its own:
// whole samples and protocol loops alternate (each pair in swapped order every other time, so
// that neither always runs second), and the counters give medians and minimums. The paired
// ratio is the median of whole / protocol over the pairs, which run under nearly the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/working_storage.h"
#include "generate/case_generation.h"
#include "generate/cholesky_factor.h"
#include "generate/normal_deviates.h"
#include "generate/uniform_source.h"
#include "services/numbers/extended_arithmetic.h"
#include "stats/sample_statistics.h"
#include "stats/stats_report.h"
#include "tests/support/noon_seed.h"

namespace kestrune {
namespace {

constexpr float variables = 10.0f;
constexpr float cases = 1000.0f;
constexpr int case_lines = 1000;
constexpr int line_length = 72;  // ten "##.###" fields with their blanks, CR LF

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
    set_generator_state(testing::noon_generator_state);
}

// The system calls the file layer makes for one line, with the same flags: the non-blocking
// open and the call that clears it, the status, the tail read of a file that is not empty, the
// positioned write and the close.
void append_line_by_system_calls(const char* line) {
    const int descriptor =
        ::open("protocol.out", O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::fcntl(descriptor, F_SETFL, 0));
    struct stat status {};
    ::fstat(descriptor, &status);
    if (status.st_size != 0) {
        char tail[128];
        const off_t start = status.st_size > 128 ? status.st_size - 128 : 0;
        benchmark::DoNotOptimize(
            ::pread(descriptor, tail, static_cast<std::size_t>(status.st_size - start), start));
    }
    benchmark::DoNotOptimize(::pwrite(descriptor, line, line_length, status.st_size));
    ::close(descriptor);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_whole_sample() {
    const auto start = std::chrono::steady_clock::now();
    reset_sample_storage();
    generate_sample_cases(variables, cases);
    compute_sample_statistics(variables, cases);
    append_stats_report(1.0f, 1.0f, variables, cases);
    return seconds_since(start);
}

double time_protocol_lines(const char* line) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < case_lines; ++c)
        append_line_by_system_calls(line);
    return seconds_since(start);
}

double median_of(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double minimum_of(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double microseconds_per_case(double sample_seconds) {
    return sample_seconds / case_lines * 1e6;
}

// Each iteration runs one whole sample and 1000 protocol-only lines; the benchmark's time is
// the whole sample's.
void whole_sample_against_file_protocol(benchmark::State& state) {
    scratch_directory scratch;
    prepare_run();
    char line[line_length];
    std::memset(line, ' ', sizeof line);
    line[line_length - 2] = '\r';
    line[line_length - 1] = '\n';
    std::vector<double> whole;
    std::vector<double> protocol;
    std::vector<double> ratio;
    for (auto _ : state) {
        double whole_seconds = 0;
        double protocol_seconds = 0;
        if (whole.size() % 2 == 0) {
            whole_seconds = time_whole_sample();
            protocol_seconds = time_protocol_lines(line);
        } else {
            protocol_seconds = time_protocol_lines(line);
            whole_seconds = time_whole_sample();
        }
        state.SetIterationTime(whole_seconds);
        whole.push_back(whole_seconds);
        protocol.push_back(protocol_seconds);
        ratio.push_back(whole_seconds / protocol_seconds);
        // Keep the files small; their length does not enter the protocol.
        ::unlink("data.out");
        ::unlink("protocol.out");
    }
    state.counters["whole_us_per_case"] = microseconds_per_case(median_of(whole));
    state.counters["whole_min_us"] = microseconds_per_case(minimum_of(whole));
    state.counters["protocol_us_per_case"] = microseconds_per_case(median_of(protocol));
    state.counters["protocol_min_us"] = microseconds_per_case(minimum_of(protocol));
    state.counters["ratio_paired"] = median_of(ratio);
    state.counters["ratio_of_medians"] = median_of(whole) / median_of(protocol);
    state.counters["ratio_of_minimums"] = minimum_of(whole) / minimum_of(protocol);
}
BENCHMARK(whole_sample_against_file_protocol)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// The numeric work of a sample without data.out: deviates, transform, statistics.
void numeric_work_alone(benchmark::State& state) {
    prepare_run();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reset_sample_storage();
        for (float c : count_from(1.0f, cases)) {
            draw_standard_normals(variables);
            transform_case(variables, c);
        }
        compute_sample_statistics(variables, cases);
        benchmark::DoNotOptimize(ws.r(1, 2));
        const double seconds = seconds_since(start);
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    state.counters["us_per_case"] = microseconds_per_case(median_of(times));
    state.counters["min_us_per_case"] = microseconds_per_case(minimum_of(times));
}
BENCHMARK(numeric_work_alone)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
