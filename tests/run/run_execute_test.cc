// kestrune-run's run in its child: a data.out that is no plain file or a huge one, the lines it
// counts, a byte 26 in the file's tail, the final sync, and the signals that end it: passed on,
// kept until the outputs are written whole, never stuck behind a full standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/run/run_support.h"
#include "tests/support/failing_write_back.h"

namespace kestrune::testing::run_execute_test {
namespace {

// A run that ends long before the hang guard unless something holds it.
const std::vector<std::string> three_cases = {"--samples", "1", "--variables", "2",
                                              "--cases",   "3", "--corr",      "0.5",
                                              "--seed",    "5", "--record",    "run.json"};

// Every process here is bounded by this guard: a run that hangs fails instead of holding the
// suite. It times nothing.
constexpr double hang_guard_seconds = 20;

process_result run_guarded(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", RUN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options options;
    options.directory = dir;
    options.timeout_seconds = hang_guard_seconds;
    return run_process(argv, options);
}

long long line_feeds(const std::string& text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
}

std::string appended_field(long long data_lines, long long stats_lines) {
    return "\"lines_appended\": {\"data.out\": " + std::to_string(data_lines) +
           ", \"stats.out\": " + std::to_string(stats_lines) + "}";
}

struct data_out_row {
    const char* what;
    std::function<void(const std::string& data_out)> prepare;
    int exit_status;
    const char* report;    // a part of the output
    long long data_lines;  // lines the record counts for data.out
};

// The run never reads data.out for its record: a FIFO, a device or a file of a terabyte is
// as quick as an empty file, and the count is what the run wrote. A byte 26 in the file's tail
// is written over; the lines after it that the run's text replaced are not the run's.
TEST(RunExecuteTest, RecordCountsTheLinesTheRunWroteWithoutReadingDataOut) {
    const std::string marked_tail =
        "first line\r\n\x1a"
        "old\r\nolder\r\n";
    const data_out_row rows[] = {
        {"a FIFO without a reader", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
         1, "Device unavailable in module KESTRUNE", 0},
        {"a link to /dev/zero",
         [](const std::string& path) { ::symlink("/dev/zero", path.c_str()); }, 0,
         "1 sample: 3 lines appended to data.out and ", 3},
        {"a sparse file of a terabyte",
         [](const std::string& path) {
             write_file(path, "");
             ASSERT_EQ(::truncate(path.c_str(), 1LL << 40), 0);
         },
         0, "1 sample: 3 lines appended to data.out and ", 3},
        {"a byte 26 before the last two lines",
         [&](const std::string& path) { write_file(path, marked_tail); }, 0,
         "1 sample: 3 lines appended to data.out and ", 3},
    };
    for (const data_out_row& row : rows) {
        SCOPED_TRACE(row.what);
        temporary_directory dir;
        row.prepare(dir.file("data.out"));
        const process_result made = run_guarded(dir.path(), three_cases);
        EXPECT_EQ(made.exit_status, row.exit_status) << made.output;
        EXPECT_NE(made.output.find(row.report), std::string::npos) << made.output;
        const long long stats_lines = line_feeds(read_file(dir.file("stats.out")));
        EXPECT_NE(read_file(dir.file("run.json")).find(appended_field(row.data_lines, stats_lines)),
                  std::string::npos)
            << read_file(dir.file("run.json"));
    }
    temporary_directory dir;
    write_file(dir.file("data.out"), marked_tail);
    ASSERT_EQ(run_guarded(dir.path(), three_cases).exit_status, 0);
    const std::string data = read_file(dir.file("data.out"));
    EXPECT_EQ(data.substr(0, 12), "first line\r\n");
    EXPECT_EQ(line_feeds(data), 4);
}

// The run ends as kestrune's run ends, its files synced: on a device that fails at write-back
// it stops with "Device I/O error", exit status 1, and the record says so.
TEST(RunExecuteTest, AFailedWriteBackStopsTheRunAsItStopsTheProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
    temporary_directory dir;
    const std::string script = std::string(failing_write_back_setup) +
                               "sync -f m/.; dd if=/dev/zero of=t/fill bs=64k 2>/dev/null\n"
                               "\"$@\" --dir m 2>&1; status=$?\n"
                               "umount m; losetup -d \"$device\"; exit $status";
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh",
                                     RUN_BINARY};
    argv.insert(argv.end(), three_cases.begin(), three_cases.end());
    process_options options;
    options.directory = dir.path();
    options.timeout_seconds = 60;
    const process_result made = run_process(argv, options);
    if (made.exit_status == 99) GTEST_SKIP() << "no ext4 on a loop device can be mounted here";
    EXPECT_EQ(made.exit_status, 1) << made.output;
    EXPECT_NE(made.output.find("Device I/O error in module KESTRUNE"), std::string::npos)
        << made.output;
    EXPECT_NE(read_file(dir.file("run.json"))
                  .find("\"end\": \"stopped\", \"message\": \"Device "
                        "I/O error\""),
              std::string::npos);
}

// SIGTERM while the standard output is full and nobody reads it: the run ends after a whole
// line and the parent by the signal, its report (or the run's rows of cases) given up, the
// record written.
TEST(RunExecuteTest, ASignalEndsTheRunWhateverTheStandardOutputDoes) {
    struct full_output_row {
        const char* what;
        const char* filled;  // fills the standard output (descriptor 3) before the run
        const char* more;    // further options of the run
    };
    const full_output_row rows[] = {
        {"the report held up", "dd if=/dev/zero of=/dev/fd/3 oflag=nonblock bs=4096 2>/dev/null",
         ""},
        {"the rows of the cases held up", ":", "--cases-csv -"},
    };
    for (const full_output_row& row : rows) {
        SCOPED_TRACE(row.what);
        temporary_directory dir;
        const std::string script =
            "mkfifo out && { sleep 60 < out & } && reader=$! && exec 3> out\n" +
            std::string(row.filled) +
            "\n"
            "\"$0\" --samples 100000 --variables 10 --cases 1000 --structure ar1:0.5 --seed 1 "
            "--record run.json " +
            row.more +
            " >&3 2>/dev/null &\n"
            "run=$!\n"
            "while [ ! -s data.out ]; do sleep 0.05; done\n"
            "kill -TERM $run; wait $run; echo \"status $?\"; kill $reader";
        process_options options;
        options.directory = dir.path();
        options.timeout_seconds = hang_guard_seconds;
        const process_result ended = run_process({"/bin/sh", "-c", script, RUN_BINARY}, options);
        EXPECT_NE(ended.output.find("status 143"), std::string::npos) << ended.output;
        EXPECT_NE(read_file(dir.file("run.json")).find("\"signal\": 15"), std::string::npos);
    }
}

// kestrune-run started in the directory with its outputs to /dev/null and no core files.
pid_t start_run(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words = {RUN_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers_to(words);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

double seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sends the signal once, or again and again until the process has ended; returns its wait
// status, or -1 when it outlived the guard (it is then killed).
int signal_and_wait(pid_t pid, int signal_number, bool again_and_again) {
    const double deadline = seconds_now() + hang_guard_seconds;
    int status = 0;
    ::kill(pid, signal_number);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (seconds_now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        if (again_and_again) {
            ::kill(pid, signal_number);
        } else {
            ::usleep(1000);
        }
    }
    return status;
}

struct signal_row {
    int signal_number;
    // As a closed terminal sends SIGHUP, more than once. Real-time signals are sent once: they
    // queue, and a flood of them would only be taken one by one.
    bool again_and_again;
};

// Every signal that ends a kestrune run, sent to kestrune-run, ends the run after a whole line;
// the parent writes the CSV and the record whole, leaves no temporary and ends by the signal,
// however often it comes.
TEST(RunExecuteTest, EveryEndingSignalLeavesTheRecordAndTheCsvWholeAndNoTemporary) {
    const signal_row rows[] = {
        {SIGHUP, true},  {SIGTERM, true},  {SIGSTKFLT, false},    {SIGIO, false},
        {SIGSYS, false}, {SIGTRAP, false}, {SIGRTMIN + 2, false}, {SIGRTMAX, false},
    };
    for (const signal_row& row : rows) {
        SCOPED_TRACE(::strsignal(row.signal_number));
        temporary_directory dir;
        const pid_t pid = start_run(
            dir.path(), {"--samples", "100000", "--variables", "2", "--cases", "1000", "--corr",
                         "0.5", "--seed", "9", "--record", "run.json", "--cases-csv", "c.csv"});
        ASSERT_GT(pid, 0);
        const double deadline = seconds_now() + hang_guard_seconds;
        struct stat status {};
        while ((::stat(dir.file("data.out").c_str(), &status) != 0 || status.st_size == 0) &&
               seconds_now() < deadline)
            ::usleep(10000);
        const int ended = signal_and_wait(pid, row.signal_number, row.again_and_again);
        ASSERT_TRUE(WIFSIGNALED(ended)) << ended;
        EXPECT_EQ(WTERMSIG(ended), row.signal_number);
        const std::string record = read_file(dir.file("run.json"));
        EXPECT_NE(record.find("\"signal\": " + std::to_string(row.signal_number)),
                  std::string::npos)
            << record;
        EXPECT_EQ(record.substr(record.size() - 2), "}\n");
        const std::string csv = read_file(dir.file("c.csv"));
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv.substr(0, 14), "run,sample,cas");
        EXPECT_EQ(csv.back(), '\n');
        // The rows of the samples done, every one whole.
        const std::size_t done_at = record.find("\"samples_done\": ");
        ASSERT_NE(done_at, std::string::npos);
        EXPECT_EQ(line_feeds(csv), 1 + 1000LL * std::stoll(record.substr(done_at + 16)));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
    }
}

}  // namespace
}  // namespace kestrune::testing::run_execute_test
