// Appending to a long data.out: every open reads the last 128 bytes and nothing else, under the
// lock, so a sample's lines cost the same system calls on a file of 100 MB as on a short one.
// Seen through strace, not by timing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/output_shapes.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/text_pattern.h"

namespace kestrune::testing::growth_test {
namespace {

constexpr int samples = 20;  // one open of data.out each
constexpr int cases = 3;
constexpr int line_length = 2 * 11 + 2;  // two variables, CR LF
const std::string last_lines = " 0.1000000 -0.2000000 \r\n 1.5000000  0.2500000 \r\n";

// One open of data.out as the trace shows it: the calls on the file in order, without their
// arguments, and the reads with their offsets and byte counts.
struct traced_open {
    std::vector<std::string> calls;
    long long bytes_read = 0;
    std::vector<long long> read_offsets;
};

// Runs `samples` samples of `cases` cases under strace, which lists every call on data.out.
std::vector<traced_open> trace_run(const temporary_directory& dir) {
    const std::string trace = dir.file("trace");
    process_options options;
    options.directory = dir.path();
    options.input = run_input(samples, 2, cases);
    // The sanitizer build's leak check cannot work under strace: the tracee gets it switched off.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
                                  ":verify_asan_link_order=0:detect_leaks=0";
    options.timeout_seconds = 60;
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq",    "-e",
                                     "signal=none",     "-o", trace,    "-P",
                                     "data.out",        "-E", sanitizer};
    for (const std::string& word : fixed_clock_command(KESTRUNE_BINARY))
        argv.push_back(word);
    const process_result result = run_process(argv, options);
    EXPECT_EQ(result.exit_status, 0);

    // 1234  pread64(7, "..."..., 128, 104857472) = 128
    static const text_pattern call("^[0-9]+ +([a-z0-9_]+)\\((.*)\\) += (-?[0-9]+)");
    static const text_pattern read_offset(", ([0-9]+), ([0-9]+)$");
    std::vector<traced_open> opens;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> match;
        if (!call.found_in(line, &match)) continue;
        const std::string name = match[1];
        if (name == "openat") opens.emplace_back();
        if (opens.empty()) continue;
        traced_open& open = opens.back();
        open.calls.push_back(name);
        const std::string arguments = match[2];
        if (name.find("read") != std::string::npos || name == "mmap") {
            open.bytes_read += std::stoll(match[3]);
            std::vector<std::string> position;
            if (name == "pread64" && read_offset.found_in(arguments, &position))
                open.read_offsets.push_back(std::stoll(position[2]));
        }
    }
    return opens;
}

TEST(GrowthTest, EveryOpenReadsOnlyTheLast128BytesWhateverTheSize) {
    if (!strace_can_run_here()) GTEST_SKIP() << "strace cannot trace a process here";
    // 100 MB: a hole (nothing reads it) and then two lines.
    constexpr long long long_size = 100LL * 1024 * 1024;
    temporary_directory long_dir;
    {
        const int descriptor = ::open(long_dir.file("data.out").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0);
        const auto at = static_cast<off_t>(long_size - static_cast<long long>(last_lines.size()));
        ASSERT_EQ(::pwrite(descriptor, last_lines.data(), last_lines.size(), at),
                  static_cast<ssize_t>(last_lines.size()));
        ::close(descriptor);
    }
    temporary_directory short_dir;
    write_file(short_dir.file("data.out"), std::string(200, 'e') + "\r\n" + last_lines);

    const std::vector<traced_open> long_opens = trace_run(long_dir);
    const std::vector<traced_open> short_opens = trace_run(short_dir);
    ASSERT_EQ(long_opens.size(), static_cast<std::size_t>(samples));
    ASSERT_EQ(short_opens.size(), static_cast<std::size_t>(samples));
    for (int k = 0; k < samples; ++k) {
        SCOPED_TRACE("sample " + std::to_string(k + 1));
        const traced_open& open = long_opens[static_cast<std::size_t>(k)];
        EXPECT_EQ(open.bytes_read, 128);
        ASSERT_EQ(open.read_offsets.size(), 1u);
        EXPECT_EQ(open.read_offsets[0], long_size + k * cases * line_length - 128);
        EXPECT_EQ(open.calls, short_opens[static_cast<std::size_t>(k)].calls);
    }

    const std::string path = long_dir.file("data.out");
    ASSERT_EQ(static_cast<long long>(std::filesystem::file_size(path)),
              long_size + samples * cases * line_length);
    // The last bytes: the two earlier lines as they were, then the new lines.
    std::ifstream file(path, std::ios::binary);
    std::string tail(last_lines.size() + samples * cases * line_length, '\0');
    file.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail.substr(0, last_lines.size()), last_lines);
    const text_shape shape = shape_of_data_lines(tail.substr(last_lines.size()), 2);
    EXPECT_EQ(shape.whole, samples * cases);
    EXPECT_EQ(shape.fault, "");
    EXPECT_EQ(shape.torn, "");
}

}  // namespace
}  // namespace kestrune::testing::growth_test
