// Long whole runs ended by a signal from outside at random moments. SIGKILL cannot be caught:
// it drops the lines of the sample being made, so data.out holds whole samples, and may tear a
// block being written, at a page boundary, and only that. SIGTERM, SIGHUP and SIGINT (a Ctrl-C
// from the shell when the input is redirected), and the other signals that end a process by
// default, are recorded and acted on after the next line, whose sample's lines are appended
// first, so they tear nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/output_shapes.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::kills_test {
namespace {

constexpr int variables = 10;  // every data.out line is 70 characters and CR LF
constexpr int cases = 1000;
constexpr std::size_t line_length = 72;
const std::string data_before = "earlier data.out line\r\n";
const std::string stats_before = "earlier stats.out block\r\n";

const std::vector<std::string>& clock_settings() {
    static const std::vector<std::string> settings = fixed_clock_environment();
    return settings;
}

// Starts `argv` in `dir` with standard input from dir/input and standard output to
// dir/transcript, both redirected, with `settings` added to (or replacing in) the environment.
// Spawned rather than forked, as run_process does: a fork copies this process's page tables.
// A program that cannot be started ends the test process: it has no run to signal.
pid_t start_in(const std::string& dir, const std::vector<std::string>& argv,
               const std::vector<std::string>& settings) {
    std::vector<std::string> environment = environment_with(settings);
    std::vector<char*> env_pointers = pointers_to(environment);
    std::vector<std::string> words = argv;
    std::vector<char*> argv_pointers = pointers_to(words);
    const std::string input = dir + "/input";
    const std::string transcript = dir + "/transcript";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv_pointers[0], &actions, nullptr,
                                      argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv_pointers[0], std::strerror(spawned));
        std::abort();
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void prepare(const temporary_directory& dir, int samples) {
    write_file(dir.file("data.out"), data_before);
    write_file(dir.file("stats.out"), stats_before);
    write_file(dir.file("input"), run_input(samples, variables, cases));
}

// data.out as a program that takes its lock reads it: a sample's lines that were being written
// when the run was killed are complete by then.
std::string read_under_lock(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) ::flock(descriptor, LOCK_EX);
    std::string text = read_file(path);
    if (descriptor >= 0) ::close(descriptor);
    return text;
}

// Checks what the two files hold after a run that a signal ended. `killed`: the lines of the
// sample being made are not there, only whole samples; a block being written when the signal
// came may be cut short where the system stopped copying it, at a page boundary (each block is
// handed to the system in one write).
void expect_only_whole_text(const temporary_directory& dir, int case_count, bool killed) {
    const std::string data = read_under_lock(dir.file("data.out"));
    const std::string stats = read_file(dir.file("stats.out"));
    ASSERT_EQ(data.substr(0, data_before.size()), data_before);
    ASSERT_EQ(stats.substr(0, stats_before.size()), stats_before);
    const text_shape lines = shape_of_data_lines(data.substr(data_before.size()), variables);
    const text_shape blocks =
        shape_of_stats_blocks(stats.substr(stats_before.size()), variables, case_count);
    EXPECT_EQ(lines.fault, "");
    EXPECT_EQ(blocks.fault, "");
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (killed) {
        EXPECT_EQ(lines.torn, "");
        EXPECT_EQ(lines.whole % case_count, 0) << "part of a sample";
        if (!blocks.torn.empty()) {
            EXPECT_EQ(stats.size() % page, 0u)
                << "torn block of " << blocks.torn.size() << " bytes";
        }
    } else {
        EXPECT_EQ(lines.torn, "");
        EXPECT_EQ(blocks.torn, "");
    }
    // A sample's block comes after all its lines and before the next sample's first line.
    const int full_samples = lines.whole / case_count;
    if (blocks.whole == full_samples - 1) {
        EXPECT_EQ(lines.whole % case_count, 0);
        EXPECT_EQ(lines.torn, "");
    } else {
        EXPECT_EQ(blocks.whole, full_samples) << lines.whole << " lines";
        EXPECT_EQ(blocks.torn, "");
    }
}

// The sanitizer build kills half as many runs: a memory fault on the way to the signal would
// show in any of them, and the moments themselves are tried in full in the normal build, where
// each run is mostly the program at work until its kill.
constexpr int kills = normal_or_sanitized(40, 20);
constexpr int termination_runs = normal_or_sanitized(12, 6);

TEST(KillsTest, KillAtRandomMomentsLeavesWholeSamplesAndTearsAtMostABlock) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // About one kill in ten comes while a sample's lines are being copied into the file: 40
    // kills see that moment nearly always.
    std::uniform_int_distribution<int> delay_ms(10, 200);
    for (int run = 0; run < kills; ++run) {
        temporary_directory dir;
        prepare(dir, 5000);
        const pid_t pid = start_in(dir.path(), {KESTRUNE_BINARY}, clock_settings());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ::kill(pid, SIGKILL);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended first";
        expect_only_whole_text(dir, cases, true);
    }
}

TEST(KillsTest, TerminationSignalsAtRandomMomentsTearNothing) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(10, 300);
    for (int run = 0; run < termination_runs; ++run) {
        constexpr int signals[] = {SIGTERM, SIGHUP, SIGINT};
        const int signal_number = signals[run % 3];
        SCOPED_TRACE(::strsignal(signal_number));
        temporary_directory dir;
        prepare(dir, 5000);
        const pid_t pid = start_in(dir.path(), {KESTRUNE_BINARY}, clock_settings());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ::kill(pid, signal_number);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << "status " << status;
        expect_only_whole_text(dir, cases, false);
    }
}

// No core files from the signals whose default action dumps one.
std::vector<std::string> without_core(const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {"/bin/sh", "-c", "ulimit -c 0; exec \"$@\"", "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The signals whose default action ends a process without a report, sent by someone who
// means no harm to the files (a timer, a profiler, a user's own signal, a queued real-time
// signal): each is recorded like SIGTERM, tears nothing and ends the run by that signal.
TEST(KillsTest, OtherFatalSignalsTearNothing) {
    const int signals[] = {SIGUSR1, SIGUSR2,  SIGALRM,   SIGVTALRM,   SIGPROF,
                           SIGXCPU, SIGPWR,   SIGSTKFLT, SIGIO,       SIGSYS,
                           SIGTRAP, SIGRTMIN, SIGRTMAX,  SIGRTMIN + 5};
    for (const int signal_number : signals) {
        SCOPED_TRACE(std::to_string(signal_number) + " " + ::strsignal(signal_number));
        temporary_directory dir;
        prepare(dir, 5000);
        const pid_t pid = start_in(dir.path(), without_core({KESTRUNE_BINARY}), clock_settings());
        // Well into the generation: the first stats.out block is there.
        for (int tries = 0; tries < 2000 && read_file(dir.file("stats.out")) == stats_before;
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, signal_number);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << "status " << status;
        expect_only_whole_text(dir, cases, false);
        EXPECT_GT(read_file(dir.file("stats.out")).size(), stats_before.size());
    }
}

// A signal that whoever started the run ignores (nohup, a shell's trap) stays ignored: the
// signal passes and the run goes on until SIGTERM.
TEST(KillsTest, SignalsIgnoredByTheStarterStayIgnored) {
    struct row {
        const char* starter;
        std::vector<std::string> argv;
        std::vector<int> signals;
    };
    const row rows[] = {
        {"nohup", {"/usr/bin/nohup", KESTRUNE_BINARY}, {SIGHUP}},
        {"trap",
         {"/bin/sh", "-c",
          "trap '' USR1 ALRM XCPU SYS " + std::to_string(SIGRTMIN) + "; exec \"$@\"", "sh",
          KESTRUNE_BINARY},
         {SIGUSR1, SIGALRM, SIGXCPU, SIGSYS, SIGRTMIN}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.starter);
        temporary_directory dir;
        prepare(dir, 5000);
        const pid_t pid = start_in(dir.path(), r.argv, clock_settings());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const int signal_number : r.signals)
            ::kill(pid, signal_number);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run ended, status " << status;
        ::kill(pid, SIGTERM);
        status = wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        expect_only_whole_text(dir, cases, false);
    }
}

// The child of `pid` that runs the program, or 0 (strace starts short-lived children of its
// own before it).
pid_t program_child_of(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    for (pid_t child; list >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "kestrune") return child;
    }
    return 0;
}

// A signal that comes while a block of stats.out is being written: strace holds the block's one
// write back for a second, and the signal is sent once every line of the sample is in data.out.
// SIGTERM lets the block be written and ends the run after its close; SIGKILL ends it before
// the write, and no part of the block is in the file.
TEST(KillsTest, SignalInsideABlock) {
    if (!strace_can_run_here()) GTEST_SKIP() << "strace cannot trace a process here";
    struct row {
        int signal_number;
        int whole_blocks;
    };
    for (const row& r : {row{SIGTERM, 1}, row{SIGKILL, 0}}) {
        SCOPED_TRACE(::strsignal(r.signal_number));
        temporary_directory dir;
        write_file(dir.file("data.out"), data_before);
        write_file(dir.file("stats.out"), stats_before);
        write_file(dir.file("input"), run_input(3, variables, 50));
        // The fixed clock for the program only: strace's own clock must run for the delay to
        // end.
        std::vector<std::string> argv = {"/usr/bin/strace",
                                         "-f",
                                         "-qq",
                                         "-o",
                                         "/dev/null",
                                         "-P",
                                         "stats.out",
                                         "-e",
                                         "inject=write:delay_enter=1000000:when=1"};
        for (const std::string& setting : clock_settings()) {
            argv.push_back("-E");
            argv.push_back(setting);
        }
        argv.push_back(KESTRUNE_BINARY);
        const pid_t tracer = start_in(dir.path(), argv, {});
        pid_t run = 0;
        bool sent = false;
        int status = 0;
        bool ended = false;
        for (int tries = 0; tries < 20000 && !ended; ++tries) {
            if (run == 0) run = program_child_of(tracer);
            struct stat file {};
            if (!sent && run != 0 && ::stat(dir.file("data.out").c_str(), &file) == 0 &&
                static_cast<std::size_t>(file.st_size) == data_before.size() + 50 * line_length) {
                // Well inside the held write, which follows the sample's last line at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_EQ(read_file(dir.file("stats.out")), stats_before);
                sent = ::kill(run, r.signal_number) == 0;
            }
            ended = ::waitpid(tracer, &status, WNOHANG) == tracer;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) {
            if (run != 0) ::kill(run, SIGKILL);
            ::kill(tracer, SIGKILL);
            wait_for(tracer);
        }
        ASSERT_TRUE(ended) << "the run did not end";
        ASSERT_TRUE(sent);
        // strace ends as its program ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal_number)
            << "status " << status;
        expect_only_whole_text(dir, 50, r.signal_number == SIGKILL);
        const std::string stats = read_file(dir.file("stats.out"));
        const text_shape blocks =
            shape_of_stats_blocks(stats.substr(stats_before.size()), variables, 50);
        EXPECT_EQ(blocks.whole, r.whole_blocks);
        EXPECT_EQ(blocks.torn, "");
        const std::string data = read_file(dir.file("data.out"));
        const text_shape lines = shape_of_data_lines(data.substr(data_before.size()), variables);
        EXPECT_EQ(lines.whole, 50);
        EXPECT_EQ(lines.torn, "");
    }
}

}  // namespace
}  // namespace kestrune::testing::kills_test
