// Whole runs that meet a refusal of the file system, each made by a real mechanism where one
// exists here (a full device, a small tmpfs, a file size limit, permissions, a running
// executable) and by strace's fault injection for the rest. Every run must end with its report
// line and exit status 0, leave the earlier bytes of both files as they were and add only whole
// lines to data.out and whole blocks to stats.out, up to the place where the run stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/output_shapes.h"
#include "tests/support/failing_write_back.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::file_faults_test {
namespace {

const std::string data_before = "earlier data.out line\r\n";
const std::string stats_before = "earlier stats.out block\r\n";

// What a row needs from the system; a row whose need is not met is skipped with the reason.
enum class need { nothing, mounting, loop_device, unprivileged_user, strace };

// A reader of the FIFO at `path` that also holds it open for writing, so that it sees no end of
// file between two writers, and keeps what arrives until `finish`.
class fifo_reader {
  public:
    explicit fifo_reader(const std::string& path)
        : reader_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          keep_open_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)),
          drain_([this] { collect(); }) {}
    ~fifo_reader() {
        if (drain_.joinable()) finish();
    }
    fifo_reader(const fifo_reader&) = delete;
    fifo_reader& operator=(const fifo_reader&) = delete;

    bool opened() const { return reader_ >= 0 && keep_open_ >= 0; }

    std::string finish() {
        ended_ = true;
        drain_.join();
        ::close(keep_open_);
        ::close(reader_);
        return received_;
    }

  private:
    void collect() {
        char bytes[65536];
        for (;;) {
            pollfd watched = {reader_, POLLIN, 0};
            ::poll(&watched, 1, 20);
            const ssize_t got = ::read(reader_, bytes, sizeof bytes);
            if (got > 0) {
                received_.append(bytes, static_cast<std::size_t>(got));
            } else if (ended_) {
                return;
            }
        }
    }

    int reader_;
    int keep_open_;
    std::atomic<bool> ended_{false};
    std::string received_;
    std::thread drain_;  // last, so that it starts when the rest is ready
};

process_result run_in(const std::string& dir, const std::vector<std::string>& wrapper,
                      const std::string& input) {
    std::vector<std::string> argv = wrapper;
    for (const std::string& word : fixed_clock_command(KESTRUNE_BINARY))
        argv.push_back(word);
    process_options options;
    options.directory = dir;
    options.input = input;
    options.environment = {sanitizer_settings_for_preload()};
    options.timeout_seconds = 60;
    return run_process(argv, options);
}

// The run inside a private mount namespace, in a tmpfs mounted over dir/m with `options`; the
// two files go in before the run and come back out after it. The mount ends with the namespace.
std::vector<std::string> in_tmpfs(const std::string& options) {
    const std::string script = "mkdir -p m && mount -t tmpfs -o " + options +
                               " kestrune-test m || exit 99\n"
                               "for f in data.out stats.out; do [ -e $f ] && cp $f m/; done\n"
                               "cd m && \"$@\"; status=$?\n"
                               "cd .. && cp m/*.out . ; exit $status";
    return {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh"};
}

// The run on a device that fails at write-back; the two files go in before the tmpfs under it
// is filled.
std::vector<std::string> on_failing_write_back() {
    const std::string script = std::string(failing_write_back_setup) +
                               "for f in data.out stats.out; do [ -e $f ] && cp $f m/; done\n"
                               "sync -f m/.; dd if=/dev/zero of=t/fill bs=64k 2>/dev/null\n"
                               "cd m && \"$@\"; status=$?\n"
                               "cd .. && cp m/*.out . ; umount m; losetup -d \"$device\"\n"
                               "exit $status";
    return {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh"};
}

std::vector<std::string> with_file_limit(int blocks_of_512) {
    return {"/bin/sh", "-c", "ulimit -f " + std::to_string(blocks_of_512) + " && exec \"$@\"",
            "sh"};
}

// Permission bits do not stop root: such rows run as the unprivileged "nobody".
std::vector<std::string> unprivileged() {
    if (::geteuid() != 0) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// The sanitizer build's leak check cannot work under strace. The setting replaces the one the
// program would inherit (an added entry would come after it and count for nothing).
std::string without_leak_check() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
           ":verify_asan_link_order=0:detect_leaks=0";
}

// One refusal of a system call on the named file, at the when-th such call on that file.
std::vector<std::string> injected(const std::string& name, const std::string& call,
                                  const std::string& error, int when) {
    return {"/usr/bin/strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            name,
            "-E",
            without_leak_check(),
            "-e",
            "inject=" + call + ":error=" + error + ":when=" + std::to_string(when)};
}

std::optional<std::string> missing(need what) {
    auto works = [](const std::vector<std::string>& argv) {
        process_options options;
        options.timeout_seconds = 20;
        return run_process(argv, options).exit_status == 0;
    };
    switch (what) {
        case need::nothing:
            return std::nullopt;
        case need::mounting:
            if (!tmpfs_can_be_mounted_here())
                return "no tmpfs can be mounted in a private mount namespace here";
            return std::nullopt;
        case need::unprivileged_user: {
            if (::geteuid() != 0) return std::nullopt;
            std::vector<std::string> argv = unprivileged();
            for (const char* word :
                 {"/bin/sh", "-c", "test -x \"$0\" && cd \"$1\"", KESTRUNE_BINARY})
                argv.push_back(word);
            argv.push_back(std::filesystem::temp_directory_path().string());
            static const bool can = ::access("/usr/bin/setpriv", X_OK) == 0 && works(argv);
            if (!can) return "the program cannot be run as an unprivileged user here";
            return std::nullopt;
        }
        case need::loop_device: {
            static const bool can = works({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                           std::string(failing_write_back_setup) +
                                               "umount m; losetup -d \"$device\"; umount t"});
            if (!can) return "no ext4 on a loop device can be mounted here";
            return std::nullopt;
        }
        case need::strace: {
            if (!strace_can_run_here()) return "strace cannot trace a process here";
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Runs data.out, a copy of /bin/sleep: the file is then a running executable.
pid_t start_executable_named_data_out(const std::string& dir) {
    const std::string path = dir + "/data.out";
    ::chmod(path.c_str(), 0755);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(path.c_str(), "data.out", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int tries = 0; tries < 500; ++tries) {
        std::error_code error;
        if (std::filesystem::read_symlink(exe, error) == path) break;
        ::usleep(2000);
    }
    return pid;
}

// Where the stop comes: at a data.out line, at the close of a sample's lines (all of them kept,
// its block never written), at a stats.out block, or after the last block.
enum class stops_at { data_out, sample_end, stats_out, end };

struct fault_row {
    const char* what;
    need needs;
    std::optional<std::string> data_content;   // data.out written before the run, if any
    std::optional<std::string> stats_content;  // stats.out likewise
    // Further set-up in the directory; returns a process to end after the run, or 0.
    std::function<pid_t(const std::string& dir)> prepare;
    std::vector<std::string> wrapper;  // the command that runs the program, in front of it
    int samples, variables, cases;
    const char* message;
    stops_at stop;
    int new_lines;  // the whole data.out lines the run adds, or some_lines
};
constexpr int some_lines = -1;  // at least one: the stop comes in the middle of the run

auto nothing_more = [](const std::string&) -> pid_t { return 0; };
const std::vector<std::string> plain;

std::string read_executable() {
    return read_file("/bin/sleep");
}

// Text that ends 20 bytes below a limit of 1024 bytes: the next line of 35 does not fit.
const std::string near_limit = std::string(1002, 'e') + "\r\n";
// The same with a byte 26 and ten bytes after it: the next line would go over them.
const std::string near_limit_marked = std::string(1000, 'e') + "\r\n\x1a" + std::string(10, 'z');

const fault_row rows[] = {
    // Real mechanisms.
    {"data.out a link to /dev/full", need::nothing, std::nullopt, stats_before,
     [](const std::string& dir) -> pid_t {
         ::symlink("/dev/full", (dir + "/data.out").c_str());
         return 0;
     },
     plain, 2, 3, 5, "Disk full", stops_at::data_out, 0},
    {"tmpfs filled by data.out in the middle of a sample", need::mounting, data_before,
     stats_before, nothing_more, in_tmpfs("size=12k"), 1, 3, 1000, "Disk full", stops_at::data_out,
     some_lines},
    {"tmpfs filled by stats.out", need::mounting, data_before, stats_before, nothing_more,
     in_tmpfs("size=12k"), 100, 3, 3, "Disk full", stops_at::stats_out, some_lines},
    {"tmpfs without a free inode for stats.out", need::mounting, data_before, std::nullopt,
     nothing_more, in_tmpfs("size=64k,nr_inodes=2"), 2, 3, 5, "Too many files", stops_at::stats_out,
     5},
    // Once exited 0 with no message, data.out unreadable afterwards: nothing synced the files.
    {"device that fails at write-back", need::loop_device, data_before, stats_before, nothing_more,
     on_failing_write_back(), 2, 3, 5, "Device I/O error", stops_at::end, 10},
    {"file size limit below the next line", need::nothing, near_limit, stats_before, nothing_more,
     with_file_limit(2), 2, 3, 5, "Disk full", stops_at::data_out, 0},
    // The second sample's lines are taken up to the limit: the 9 whole ones stay.
    {"file size limit in the middle of a sample", need::nothing, near_limit, stats_before,
     nothing_more, with_file_limit(4), 2, 3, 20, "Disk full", stops_at::data_out, 29},
    {"file size limit below a line over a byte 26", need::nothing, near_limit_marked, stats_before,
     nothing_more, with_file_limit(2), 2, 3, 5, "Disk full", stops_at::data_out, 0},
    {"file size limit met by stats.out", need::nothing, data_before, stats_before, nothing_more,
     with_file_limit(4), 100, 3, 3, "Disk full", stops_at::stats_out, some_lines},
    // Read-only for its owner as well: the refusal holds whoever runs the tests.
    {"read-only data.out", need::unprivileged_user, data_before, stats_before,
     [](const std::string& dir) -> pid_t {
         ::chmod((dir + "/data.out").c_str(), 0444);
         return 0;
     },
     unprivileged(), 2, 3, 5, "Path/File access error", stops_at::data_out, 0},
    {"directory without write permission, stats.out missing", need::unprivileged_user, data_before,
     std::nullopt,
     [](const std::string& dir) -> pid_t {
         ::chmod((dir + "/data.out").c_str(), 0666);
         ::chmod(dir.c_str(), 0555);
         return 0;
     },
     unprivileged(), 2, 3, 5, "Path/File access error", stops_at::stats_out, 5},
    {"directory named data.out", need::nothing, std::nullopt, stats_before,
     [](const std::string& dir) -> pid_t {
         ::mkdir((dir + "/data.out").c_str(), 0755);
         return 0;
     },
     plain, 2, 3, 5, "Path/File access error", stops_at::data_out, 0},
    {"directory named stats.out", need::nothing, data_before, std::nullopt,
     [](const std::string& dir) -> pid_t {
         ::mkdir((dir + "/stats.out").c_str(), 0755);
         return 0;
     },
     plain, 2, 3, 5, "Path/File access error", stops_at::stats_out, 5},
    {"data.out a link into a missing directory", need::nothing, std::nullopt, stats_before,
     [](const std::string& dir) -> pid_t {
         ::symlink("missing/data.out", (dir + "/data.out").c_str());
         return 0;
     },
     plain, 2, 3, 5, "Path not found", stops_at::data_out, 0},
    {"data.out a running executable", need::nothing, read_executable(), stats_before,
     [](const std::string& dir) { return start_executable_named_data_out(dir); }, plain, 2, 3, 5,
     "Permission denied", stops_at::data_out, 0},
    // Refusals that no device here produces.
    {"read-only file system at the open", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "openat", "EROFS", 1), 2, 3, 5, "Permission denied", stops_at::data_out,
     0},
    {"no room for a new entry at the create", need::strace, std::nullopt, stats_before,
     nothing_more, injected("data.out", "openat", "ENOSPC", 2), 2, 3, 5, "Too many files",
     stops_at::data_out, 0},
    // A sample's lines are one write: the second is the second sample's.
    {"quota exhausted at the second sample's lines", need::strace, data_before, stats_before,
     nothing_more, injected("data.out", "write", "EDQUOT", 2), 2, 3, 5, "Disk full",
     stops_at::data_out, 5},
    // A block of 10 variables is one write as well: the second is the second sample's block.
    {"quota exhausted at the second block of 10 variables", need::strace, data_before, stats_before,
     nothing_more, injected("stats.out", "write", "EDQUOT", 2), 2, 10, 5, "Disk full",
     stops_at::stats_out, 10},
    // Every sample's append reads the tail, under the lock: the second one's stops the run.
    {"device failure reading the tail", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "pread64", "EIO", 2), 2, 3, 5, "Device I/O error", stops_at::data_out, 5},
    {"device failure writing a block", need::strace, data_before, stats_before, nothing_more,
     injected("stats.out", "write", "EIO", 2), 3, 3, 5, "Device I/O error", stops_at::stats_out,
     10},
    // The lines were written before the close failed: they stay, the stop comes after them.
    {"device failure at the close", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "close", "EIO", 2), 3, 3, 5, "Device I/O error", stops_at::sample_end,
     10},
    {"device failure syncing data.out at the end", need::strace, data_before, stats_before,
     nothing_more, injected("data.out", "fdatasync", "EIO", 1), 2, 3, 5, "Device I/O error",
     stops_at::end, 10},
    {"missing device", need::strace, data_before, stats_before, nothing_more,
     injected("stats.out", "openat", "ENXIO", 1), 2, 3, 5, "Device unavailable",
     stops_at::stats_out, 5},
    {"access refused at the open", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "openat", "EACCES", 1), 2, 3, 5, "Path/File access error",
     stops_at::data_out, 0},
    {"unknown error writing", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "write", "EBADMSG", 1), 2, 3, 5, "Path/File access error",
     stops_at::data_out, 0},
};

// The text that a run added to a file, or nullopt when the file is no regular file (a device,
// a directory, missing). The earlier content must be untouched.
std::optional<std::string> new_text(const std::string& path,
                                    const std::optional<std::string>& before) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const std::string content = read_file(path);
    const std::string& earlier = before ? *before : std::string();
    EXPECT_EQ(content.substr(0, earlier.size()), earlier) << path << ": earlier bytes changed";
    return content.size() > earlier.size() ? content.substr(earlier.size()) : std::string();
}

TEST(FileFaultsTest, EveryRefusalStopsWithItsReportAndLeavesOnlyWholeLinesAndBlocks) {
    for (const fault_row& row : rows) {
        SCOPED_TRACE(row.what);
        if (const std::optional<std::string> reason = missing(row.needs)) {
            std::printf("skipped \"%s\": %s\n", row.what, reason->c_str());
            continue;
        }
        temporary_directory dir;
        ::chmod(dir.path().c_str(), 0755);  // traversable by an unprivileged user
        if (row.data_content) write_file(dir.file("data.out"), *row.data_content);
        if (row.stats_content) write_file(dir.file("stats.out"), *row.stats_content);
        const pid_t helper = row.prepare(dir.path());
        const process_result result =
            run_in(dir.path(), row.wrapper, run_input(row.samples, row.variables, row.cases));
        if (helper > 0) {
            ::kill(helper, SIGKILL);
            ::waitpid(helper, nullptr, 0);
        }
        ::chmod(dir.path().c_str(), 0755);

        EXPECT_EQ(report_message(result.output), row.message);
        EXPECT_EQ(result.exit_status, 0);
        int lines = 0;
        int blocks = 0;
        if (const auto text = new_text(dir.file("data.out"), row.data_content)) {
            const text_shape shape = shape_of_data_lines(*text, row.variables);
            EXPECT_EQ(shape.fault, "");
            EXPECT_EQ(shape.torn, "") << "torn line in data.out";
            lines = shape.whole;
        }
        if (const auto text = new_text(dir.file("stats.out"), row.stats_content)) {
            const text_shape shape = shape_of_stats_blocks(*text, row.variables, row.cases);
            EXPECT_EQ(shape.fault, "");
            EXPECT_EQ(shape.torn, "") << "torn block in stats.out";
            blocks = shape.whole;
        }
        if (row.new_lines == some_lines) {
            EXPECT_GT(lines, 0);
        } else {
            EXPECT_EQ(lines, row.new_lines);
        }
        // The stop comes at the first refusal: in a sample's lines after the blocks of the
        // samples before it, or at a block (or the close of the lines) after all its sample's
        // lines.
        if (row.stop == stops_at::data_out || row.stop == stops_at::end) {
            EXPECT_EQ(blocks, lines / row.cases) << lines << " lines";
        } else {
            EXPECT_EQ(lines % row.cases, 0);
            EXPECT_EQ(blocks, lines / row.cases - 1) << lines << " lines";
        }
    }
}

// Hostile uses of the two files, each a real reproduction: runs at once, another program
// emptying data.out, FIFOs, output that nobody reads, locks, a non-blocking standard output and
// a protected sticky directory. No line may be lost, torn or doubled, and no run may hang.

// Starts the program in `dir` under the fixed clock (behind `wrapper`), with the standard input
// from the file dir/name_of_input and the standard output on `output`.
pid_t start_program(const std::string& dir, const std::string& name_of_input, int output,
                    const std::vector<std::string>& wrapper = plain) {
    std::vector<std::string> argv = wrapper;
    for (const std::string& word : fixed_clock_command(KESTRUNE_BINARY))
        argv.push_back(word);
    std::vector<char*> argv_pointers = pointers_to(argv);
    std::vector<std::string> environment = environment_with({sanitizer_settings_for_preload()});
    std::vector<char*> env_pointers = pointers_to(environment);
    const std::string input = dir + "/" + name_of_input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    return pid;
}

// How a started run ended: its wait status, or nullopt when it was still running after
// `seconds` (it is then killed): a hang. The limit is generous; it only keeps a hang from
// holding the suite.
std::optional<int> wait_for_end(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

int null_output() {
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// Starts one run for each variable count in `dir`, all at once, each of `samples` samples of
// `cases` cases with its input in dir/input-V and its standard output on /dev/null.
std::vector<pid_t> start_runs_at_once(const temporary_directory& dir,
                                      const std::vector<int>& variable_counts, int samples,
                                      int cases) {
    std::vector<pid_t> runs;
    const int output = null_output();
    for (int variables : variable_counts) {
        const std::string name = "input-" + std::to_string(variables);
        write_file(dir.file(name), run_input(samples, variables, cases));
        runs.push_back(start_program(dir.path(), name, output));
    }
    ::close(output);
    return runs;
}

// Waits for every run, expecting each to end by itself with status 0; false when one hung
// (it is killed after `seconds`).
bool runs_end_well(const std::vector<pid_t>& runs, double seconds) {
    bool none_hung = true;
    for (pid_t pid : runs) {
        const std::optional<int> status = wait_for_end(pid, seconds);
        none_hung = none_hung && status.has_value();
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        }
    }
    return none_hung;
}

struct run_files {
    std::string data;
    std::string stats;
};

// What a run alone leaves in an empty directory: the reference for the same run beside others.
run_files alone(int samples, int variables, int cases) {
    temporary_directory dir;
    const process_result result = run_in(dir.path(), plain, run_input(samples, variables, cases));
    EXPECT_EQ(result.exit_status, 0);
    return {read_file(dir.file("data.out")), read_file(dir.file("stats.out"))};
}

// The lines of `text` (each with its CR LF) sorted by their field count, in their order.
std::map<int, std::string> lines_by_variables(const std::string& text) {
    std::map<int, std::string> runs;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        const int variables = static_cast<int>(line.size() / 11);
        EXPECT_TRUE(is_data_line(line, variables)) << "line: " << line;
        runs[variables] += text.substr(at, end + 2 - at);
    }
    EXPECT_EQ(at, text.size()) << "torn line at the end: " << text.substr(at);
    return runs;
}

// The blocks of `text` sorted by their variable count (their number of "Mean X" lines), in their
// order. A block is 8 + 2p + p(p - 1) / 2 lines.
std::map<int, std::string> blocks_by_variables(const std::string& text) {
    std::map<int, std::string> runs;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end + 2 - at));
    EXPECT_EQ(at, text.size()) << "torn line at the end of stats.out";
    for (std::size_t first = 0; first < lines.size();) {
        int variables = 0;
        while (first + 3 + static_cast<std::size_t>(variables) < lines.size() &&
               lines[first + 3 + static_cast<std::size_t>(variables)].rfind("Mean X", 0) == 0)
            ++variables;
        const auto length =
            static_cast<std::size_t>(8 + 2 * variables + variables * (variables - 1) / 2);
        if (variables == 0 || first + length > lines.size()) {
            ADD_FAILURE() << "no whole block at line " << first + 1 << ": " << lines[first];
            break;
        }
        for (std::size_t k = first; k < first + length; ++k)
            runs[variables] += lines[k];
        first += length;
    }
    return runs;
}

// Runs with these variable counts, all at once in one directory that holds earlier text: every
// line and block of each arrives whole and in its order, as the run alone would write it.
void runs_at_once(const temporary_directory& dir, const std::vector<int>& variable_counts) {
    constexpr int samples = 5;
    constexpr int cases = 1000;
    write_file(dir.file("data.out"), data_before);
    write_file(dir.file("stats.out"), stats_before);
    const std::vector<pid_t> runs = start_runs_at_once(dir, variable_counts, samples, cases);
    ASSERT_TRUE(runs_end_well(runs, 120)) << "a run hung";
    const std::string data = read_file(dir.file("data.out"));
    const std::string stats = read_file(dir.file("stats.out"));
    ASSERT_EQ(data.substr(0, data_before.size()), data_before);
    ASSERT_EQ(stats.substr(0, stats_before.size()), stats_before);
    std::map<int, std::string> lines = lines_by_variables(data.substr(data_before.size()));
    std::map<int, std::string> blocks = blocks_by_variables(stats.substr(stats_before.size()));
    std::size_t line_count = 0;
    for (int variables : variable_counts) {
        SCOPED_TRACE(std::to_string(variables) + " variables");
        const run_files expected = alone(samples, variables, cases);
        EXPECT_TRUE(lines[variables] == expected.data) << "lines lost, doubled or out of order";
        EXPECT_TRUE(blocks[variables] == expected.stats) << "blocks lost, doubled or out of order";
        line_count += static_cast<std::size_t>(samples * cases);
    }
    std::size_t counted = 0;
    for (const auto& [variables, text] : lines)
        counted += text.size() / static_cast<std::size_t>(variables * 11 + 2);
    EXPECT_EQ(counted, line_count);
}

// Another program empties (or removes) data.out again and again while a run appends: the file
// never holds a NUL byte, and what is left holds only whole lines.
void emptied_during_the_run(const temporary_directory& dir, bool remove) {
    write_file(dir.file("input"), run_input(100, 2, 1000));
    const int output = null_output();
    const pid_t pid = start_program(dir.path(), "input", output);
    ::close(output);
    const std::string path = dir.file("data.out");
    int status = 0;
    int emptied = 0;
    int with_nul = 0;  // looks at the file, just before it is emptied, that found a NUL byte
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        with_nul += read_file(path).find('\0') != std::string::npos;
        if (remove) {
            emptied += ::unlink(path.c_str()) == 0;
        } else {
            emptied += ::truncate(path.c_str(), 0) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_GT(emptied, 0);
    EXPECT_EQ(with_nul, 0) << "NUL bytes in data.out during the run";
    const std::string data = read_file(path);
    EXPECT_EQ(data.find('\0'), std::string::npos) << "NUL bytes in data.out";
    const text_shape shape = shape_of_data_lines(data, 2);
    EXPECT_EQ(shape.fault, "");
    EXPECT_EQ(shape.torn, "");
    EXPECT_EQ(shape_of_stats_blocks(read_file(dir.file("stats.out")), 2, 1000).whole, 100);
}

// data.out a FIFO: without a reader the run stops at the first line; with a reader that keeps
// it open, every line arrives; so it does with a reader that ends at its first end of file
// (`cat`, `{ cat; sleep 0.2; } < data.out`), which the run, keeping the FIFO open to its end,
// gives it only then. `reader`: that reader's shell command, writing to the file copy.
void fifo_as_data_out(const temporary_directory& dir, bool with_reader,
                      const char* reader_command = nullptr) {
    const std::string path = dir.file("data.out");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    if (!with_reader) {
        const process_result result = run_in(dir.path(), plain, run_input(2, 2, 10));
        EXPECT_EQ(result.signal_number, 0) << "the run hung";
        EXPECT_EQ(report_message(result.output), "Device unavailable");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("stats.out")));
        return;
    }
    if (reader_command != nullptr) {
        const pid_t shell = ::fork();
        if (shell == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", reader_command, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // waiting in its open
        const process_result result = run_in(dir.path(), plain, run_input(5, 2, 1000));
        const std::optional<int> reader_status = wait_for_end(shell, 30);
        EXPECT_TRUE(reader_status) << "the reader did not end";
        const std::string received = read_file(dir.file("copy"));
        const std::string expected = alone(5, 2, 1000).data;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(report_message(result.output).rfind("no report line", 0), 0u) << result.output;
        EXPECT_TRUE(received == expected)
            << received.size() << " of " << expected.size() << " bytes received";
        return;
    }
    fifo_reader fifo(path);
    ASSERT_TRUE(fifo.opened());
    const process_result result = run_in(dir.path(), plain, run_input(5, 2, 1000));
    const std::string received = fifo.finish();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(received == alone(5, 2, 1000).data) << received.size() << " bytes received";
}

// Output that nobody reads fills the pipe and blocks the run: the signal still ends it, by that
// signal. `through_data_out`: data.out is a link to /dev/stdout; otherwise the transcript alone
// fills the pipe.
void blocked_output_ends_by_signal(const temporary_directory& dir, bool through_data_out,
                                   int signal_number) {
    SCOPED_TRACE(::strsignal(signal_number));
    if (through_data_out) {
        ASSERT_EQ(::symlink("/dev/stdout", dir.file("data.out").c_str()), 0);
        write_file(dir.file("input"), run_input(50, 10, 1000));
    } else {
        write_file(dir.file("input"), run_input(20000, 10, 2));
    }
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const pid_t pid = start_program(dir.path(), "input", pipe_ends[1]);
    ::close(pipe_ends[1]);
    // Until the pipe holds more than half its capacity and has not changed for 200 ms: the run
    // is blocked in a write (small writes leave part of each page of a pipe unused).
    const int capacity = ::fcntl(pipe_ends[0], F_GETPIPE_SZ);
    int waiting = 0;
    int unchanged = 0;
    for (int tries = 0; tries < 3000 && unchanged < 20; ++tries) {
        int now = 0;
        ::ioctl(pipe_ends[0], FIONREAD, &now);
        unchanged = now == waiting && now > capacity / 2 ? unchanged + 1 : 0;
        waiting = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(waiting, capacity / 2) << "the pipe never filled";
    ::kill(pid, signal_number);
    const std::optional<int> status = wait_for_end(pid, 30);
    ::close(pipe_ends[0]);
    ASSERT_TRUE(status) << "the blocked run did not end on the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) << "status " << *status;
    if (!through_data_out) {
        EXPECT_EQ(shape_of_data_lines(read_file(dir.file("data.out")), 10).torn, "");
    }
}

// A standard output that is full from the start (a pipe filled before the run, never read): the
// signal ends the run after one shared wait of 200 ms for room, though every line of the title
// screen still waits for it (each line waited 200 ms of its own: 5.4 s). The bound leaves room
// for a loaded machine and still fails that.
void full_output_from_the_start_ends_at_once(const temporary_directory& dir) {
    write_file(dir.file("input"), run_input(50, 10, 1000));
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    const std::string page(4096, 'x');
    while (::write(pipe_ends[1], page.data(), page.size()) > 0) {
    }
    while (::write(pipe_ends[1], page.data(), 1) > 0) {
    }
    ::fcntl(pipe_ends[1], F_SETFL, 0);
    const pid_t pid = start_program(dir.path(), "input", pipe_ends[1]);
    ::close(pipe_ends[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const std::optional<int> status = wait_for_end(pid, 30);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    ::close(pipe_ends[0]);
    ASSERT_TRUE(status) << "the blocked run did not end on the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_LT(took.count(), 1500) << "ms from the signal to the end";
}

// The standard output a terminal whose output is stopped (tcflow TCOOFF, as a Ctrl-S does) once
// the samples run: a report's draw blocks, and the signal still ends the run, by that signal.
void stopped_terminal_ends_by_signal(const temporary_directory& dir) {
    write_file(dir.file("input"), run_input(20000, 2, 2));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    const winsize size{25, 80, 0, 0};
    ::ioctl(terminal, TIOCSWINSZ, &size);
    std::atomic<bool> ended{false};
    std::thread drain([&] {
        char bytes[4096];
        while (!ended) {
            pollfd watched = {master, POLLIN, 0};
            if (::poll(&watched, 1, 20) > 0 && ::read(master, bytes, sizeof bytes) <= 0) return;
        }
    });
    const pid_t pid = start_program(dir.path(), "input", terminal);
    // Stopped once data.out has lines; then until data.out has not grown for 300 ms: the run is
    // blocked in a draw.
    std::uintmax_t last = 0;
    int unchanged = 0;
    bool stopped = false;
    for (int tries = 0; tries < 3000 && unchanged < 30; ++tries) {
        std::error_code error;
        const std::uintmax_t now = std::filesystem::file_size(dir.file("data.out"), error);
        if (!stopped && !error && now > 0) stopped = ::tcflow(terminal, TCOOFF) == 0;
        unchanged = stopped && now == last ? unchanged + 1 : 0;
        last = error ? 0 : now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(unchanged, 30) << "the run never blocked";
    ::kill(pid, SIGTERM);
    const std::optional<int> status = wait_for_end(pid, 30);
    ended = true;
    drain.join();
    ::close(terminal);
    ::close(master);
    ASSERT_TRUE(status) << "the blocked run did not end on the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_EQ(shape_of_data_lines(read_file(dir.file("data.out")), 2).torn, "");
}

enum class lock_kind { flock_lock, posix_lock, ofd_lock };

// Another process holds a lock of that kind on data.out: the run waits a moment, then stops with
// "Permission denied" and leaves the file as it was. `terminated`: a SIGTERM during the wait
// ends the run by that signal, the wait in the kernel broken.
void lock_held_by_another_process(const temporary_directory& dir, lock_kind kind,
                                  bool terminated = false) {
    const std::string path = dir.file("data.out");
    write_file(path, data_before);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int descriptor = ::open(path.c_str(), O_RDWR);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        bool locked = false;
        if (kind == lock_kind::flock_lock) locked = ::flock(descriptor, LOCK_EX) == 0;
        if (kind == lock_kind::posix_lock) locked = ::fcntl(descriptor, F_SETLK, &whole) == 0;
        if (kind == lock_kind::ofd_lock) locked = ::fcntl(descriptor, F_OFD_SETLK, &whole) == 0;
        const char byte = locked ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    if (locked && terminated) {
        write_file(dir.file("input"), run_input(2, 2, 5));
        const int output = null_output();
        const pid_t pid = start_program(dir.path(), "input", output);
        ::close(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, SIGTERM);
        const std::optional<int> status = wait_for_end(pid, 30);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
        EXPECT_EQ(read_file(path), data_before);
    } else if (locked) {
        const process_result result = run_in(dir.path(), plain, run_input(2, 2, 5));
        EXPECT_EQ(report_message(result.output), "Permission denied");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(path), data_before);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(locked) << "the other process could not lock data.out";
}

// data.out a FIFO whose reader goes away after 1000 bytes (`head -c 1000`): the run stops at
// the first line that the FIFO no longer takes, with "Device unavailable", and what the reader
// got is the start of the run's lines.
void fifo_reader_going_away(const temporary_directory& dir) {
    ASSERT_EQ(::mkfifo(dir.file("data.out").c_str(), 0644), 0);
    const pid_t shell = ::fork();
    if (shell == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", "head -c 1000 data.out > copy", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // waiting in its open
    const process_result result = run_in(dir.path(), plain, run_input(5, 2, 1000));
    EXPECT_TRUE(wait_for_end(shell, 30)) << "the reader did not end";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(report_message(result.output), "Device unavailable");
    const std::string received = read_file(dir.file("copy"));
    EXPECT_EQ(received.size(), 1000u);
    EXPECT_EQ(alone(5, 2, 1000).data.compare(0, received.size(), received), 0);
}

// Locks the whole file behind `descriptor` with a lock of that kind, waiting for it.
bool lock_waiting(int descriptor, lock_kind kind) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    switch (kind) {
        case lock_kind::flock_lock:
            return ::flock(descriptor, LOCK_EX) == 0;
        case lock_kind::posix_lock:
            return ::lockf(descriptor, F_LOCK, 0) == 0;
        case lock_kind::ofd_lock:
            return ::fcntl(descriptor, F_OFD_SETLKW, &whole) == 0;
    }
    return false;
}

// What another program does to data.out again and again beside a run.
enum class other_step { harvest, harvest_removing, append_marked_text };
const std::string other_text = "other\r\n";

// One step, with system calls only (a child of a forked test process). `harvest` locks
// data.out, copies it to the end of "archive" and empties it; `harvest_removing` removes it
// instead, still under the lock. `append_marked_text` appends
// "other" with its line end and a byte 26: without a lock, at the end as it is; under the lock,
// as a program that honours the byte 26 itself, over a byte 26 that ends the file.
void take_other_step(other_step step, std::optional<lock_kind> kind) {
    const bool harvest = step != other_step::append_marked_text;
    const int descriptor = ::open(
        "data.out",
        harvest || kind ? O_RDWR | O_CREAT | O_CLOEXEC : O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
        0644);
    if (descriptor < 0 || (kind && !lock_waiting(descriptor, *kind))) ::_exit(3);
    if (harvest) {
        const int archive = ::open("archive", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        char bytes[65536];
        for (ssize_t got; (got = ::read(descriptor, bytes, sizeof bytes)) > 0;) {
            if (::write(archive, bytes, static_cast<std::size_t>(got)) != got) ::_exit(4);
        }
        ::close(archive);
        const bool emptied = step == other_step::harvest ? ::ftruncate(descriptor, 0) == 0
                                                         : ::unlink("data.out") == 0;
        if (!emptied) ::_exit(5);
    } else {
        const std::string marked = other_text + "\x1a";
        off_t at = ::lseek(descriptor, 0, SEEK_END);
        char last = 0;
        if (kind && at > 0 && ::pread(descriptor, &last, 1, at - 1) == 1 && last == '\x1a') --at;
        const ssize_t wrote = kind ? ::pwrite(descriptor, marked.data(), marked.size(), at)
                                   : ::write(descriptor, marked.data(), marked.size());
        if (wrote != static_cast<ssize_t>(marked.size())) ::_exit(6);
    }
    ::close(descriptor);
}

// Another program in `dir`: the step every `period_ms` until the file "stop" appears; then it
// writes the number of steps it took to the file "steps".
pid_t start_other_program(const std::string& dir, other_step step, std::optional<lock_kind> kind,
                          int period_ms) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        long steps = 0;
        while (::access("stop", F_OK) != 0) {
            take_other_step(step, kind);
            ++steps;
            const timespec pause{0, period_ms * 1'000'000L};
            ::nanosleep(&pause, nullptr);
        }
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%ld", steps);
        const int out = ::open("steps", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || ::write(out, text, static_cast<std::size_t>(length)) != length) ::_exit(7);
        ::_exit(0);
    }
    return pid;
}

// The shell's harvest of a growing file, with flock(1): the usual way to take its lines away,
// emptying the file or removing it.
pid_t start_flock_harvest(const std::string& dir, const char* take_away = ": > data.out") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const std::string script = std::string("steps=0; while [ ! -e stop ]; do") +
                                   " flock data.out sh -c 'cat data.out >> archive; " + take_away +
                                   "'; steps=$((steps + 1)); done; echo $steps > steps";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Runs `samples` samples of 2 variables and 1000 cases in `dir` while `other` works beside it;
// returns the other program's steps.
long run_beside(const temporary_directory& dir, pid_t other, int samples) {
    write_file(dir.file("input"), run_input(samples, 2, 1000));
    const int output = null_output();
    const pid_t pid = start_program(dir.path(), "input", output);
    ::close(output);
    const std::optional<int> status = wait_for_end(pid, 300);
    write_file(dir.file("stop"), "");
    const std::optional<int> other_status = wait_for_end(other, 30);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(other_status && WIFEXITED(*other_status) && WEXITSTATUS(*other_status) == 0)
        << "the other program failed";
    return std::atol(read_file(dir.file("steps")).c_str());
}

// Another program harvests data.out during a run: locks it, copies it to an archive and empties
// it, again and again. Every line is in the archive or in data.out, once, in order. Once kept
// 161,315 of 200,000 lines with `flock data.out sh -c 'cat data.out >> archive; : > data.out'`
// in a loop (and lost as many with lockf or an open-file-description lock): the run appended
// without the lock to a file that it had left so.
void harvested_during_the_run(const temporary_directory& dir, lock_kind kind) {
    constexpr int samples = 40;
    write_file(dir.file("data.out"), data_before);
    const pid_t other = kind == lock_kind::flock_lock
                            ? start_flock_harvest(dir.path())
                            : start_other_program(dir.path(), other_step::harvest, kind, 1);
    const long harvests = run_beside(dir, other, samples);
    EXPECT_GT(harvests, 0);
    const std::string kept = read_file(dir.file("archive")) + read_file(dir.file("data.out"));
    const std::string expected = data_before + alone(samples, 2, 1000).data;
    EXPECT_TRUE(kept == expected) << shape_of_data_lines(kept.substr(data_before.size()), 2).whole
                                  << " of " << samples * 1000 << " lines kept, " << harvests
                                  << " harvests";
}

// Another program takes data.out away under its lock again and again (copies it to an archive
// and removes it) while four runs append to it: every line of each run is in the archive or in
// data.out, once, in order. Once lost about 5 % of the lines: a run that had opened the name
// before the removal waited for the lock and then wrote into the removed file.
void removed_under_a_lock_during_runs(const temporary_directory& dir, lock_kind kind) {
    constexpr int samples = 10;
    constexpr int cases = 1000;
    const std::vector<int> variable_counts = {1, 2, 3, 4};
    const pid_t other =
        kind == lock_kind::flock_lock
            ? start_flock_harvest(dir.path(), "rm data.out")
            : start_other_program(dir.path(), other_step::harvest_removing, kind, 1);
    const std::vector<pid_t> runs = start_runs_at_once(dir, variable_counts, samples, cases);
    ASSERT_TRUE(runs_end_well(runs, 300)) << "a run hung";
    write_file(dir.file("stop"), "");
    const std::optional<int> other_status = wait_for_end(other, 30);
    EXPECT_TRUE(other_status && WIFEXITED(*other_status) && WEXITSTATUS(*other_status) == 0)
        << "the other program failed";
    EXPECT_GT(std::atol(read_file(dir.file("steps")).c_str()), 0);
    const std::string kept = read_file(dir.file("archive")) + read_file(dir.file("data.out"));
    std::map<int, std::string> lines = lines_by_variables(kept);
    for (int variables : variable_counts) {
        SCOPED_TRACE(std::to_string(variables) + " variables");
        const std::string expected = alone(samples, variables, cases).data;
        const std::string& got = lines[variables];
        EXPECT_TRUE(got == expected) << got.size() / static_cast<std::size_t>(variables * 11 + 2)
                                     << " of " << samples * cases << " lines kept";
    }
}

// Runs at once write into one FIFO, each its samples' lines in pieces of at most PIPE_BUF bytes:
// the reader gets every line of every run whole, in each run's order.
void runs_into_one_fifo(const temporary_directory& dir) {
    constexpr int samples = 5;
    constexpr int cases = 1000;
    const std::vector<int> variable_counts = {1, 2, 3, 4};
    const std::string path = dir.file("data.out");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    fifo_reader fifo(path);
    ASSERT_TRUE(fifo.opened());
    const std::vector<pid_t> runs = start_runs_at_once(dir, variable_counts, samples, cases);
    runs_end_well(runs, 120);
    const std::string received = fifo.finish();
    std::map<int, std::string> lines = lines_by_variables(received);
    for (int variables : variable_counts) {
        SCOPED_TRACE(std::to_string(variables) + " variables");
        EXPECT_TRUE(lines[variables] == alone(samples, variables, cases).data)
            << "lines lost, torn, doubled or out of order";
    }
}

// Another program appends "other" and a byte 26 every 3 ms during a run, with a lock of `kind`
// or none. Once cost the run 52 to 81 of 100,000 lines, each leaving a stray LF: the byte 26
// that had landed just before the run's line sent the run's next line over that line. Every
// line of the run is kept whole and in order, and no piece of the other's text is left among
// them. Under a lock every text of the other program is kept too, and every byte 26 but the
// one that may end the file is written over; without one a byte 26 that lands while a line of
// the run is written stays, just after the other's text.
void marked_text_appended_during_the_run(const temporary_directory& dir,
                                         std::optional<lock_kind> kind) {
    constexpr int samples = 40;
    write_file(dir.file("data.out"), data_before);
    const pid_t other = start_other_program(dir.path(), other_step::append_marked_text, kind, 3);
    const long appended = run_beside(dir, other, samples);
    EXPECT_GT(appended, 0);
    std::string data = read_file(dir.file("data.out"));
    if (!data.empty() && data.back() == '\x1a') data.pop_back();
    ASSERT_EQ(data.substr(0, data_before.size()), data_before);
    std::string lines;
    long others = 0;
    long marks_kept = 0;
    std::size_t at = data_before.size();
    for (std::size_t found; (found = data.find(other_text, at)) != std::string::npos;) {
        lines += data.substr(at, found - at);
        at = found + other_text.size();
        ++others;
        if (at < data.size() && data[at] == '\x1a') {
            ++at;
            ++marks_kept;
        }
    }
    lines += data.substr(at);
    if (kind) {
        EXPECT_EQ(others, appended) << "texts of the other program written over";
        EXPECT_EQ(marks_kept, 0) << "bytes 26 left inside data.out";
    }
    const std::string expected = alone(samples, 2, 1000).data;
    EXPECT_TRUE(lines == expected)
        << shape_of_data_lines(lines, 2).whole << " of " << samples * 1000 << " lines whole, fault "
        << shape_of_data_lines(lines, 2).fault;
}

// A tail of bytes 26 that the run's lines go over one after the other, until none is left:
// text saved in 128-byte records, padded; a last line overwritten in place with bytes 26 (as
// `dd conv=notrunc` does, the size unchanged). Once kept the bytes 26 that the run's first line
// did not cover inside the file, the later lines appended behind them.
void tail_of_bytes_26(const temporary_directory& dir, const std::string& before,
                      const std::string& text_kept) {
    write_file(dir.file("data.out"), before);
    const process_result result = run_in(dir.path(), plain, run_input(2, 2, 5));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(read_file(dir.file("data.out")) == text_kept + alone(2, 2, 5).data)
        << read_file(dir.file("data.out"));
}

// The transcript of a run whose standard output is a small non-blocking pipe, read only after a
// pause: every byte arrives, in order.
std::string through_non_blocking_output(const temporary_directory& dir,
                                        const std::vector<std::string>& wrapper) {
    int pipe_ends[2];
    EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    const pid_t pid = start_program(dir.path(), "input", pipe_ends[1], wrapper);
    ::close(pipe_ends[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string transcript;
    char bytes[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof bytes)) != 0;) {
        if (got > 0) transcript.append(bytes, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    ::close(pipe_ends[0]);
    const std::optional<int> status = wait_for_end(pid, 60);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return transcript;
}

void non_blocking_standard_output(const temporary_directory& dir, bool stopped_by_disk_full) {
    const std::string input = run_input(60, 3, 5);
    write_file(dir.file("input"), input);
    if (!stopped_by_disk_full) {
        const std::string transcript = through_non_blocking_output(dir, plain);
        temporary_directory other;
        const std::string expected = run_in(other.path(), plain, input).output;
        EXPECT_GT(expected.size(), 2 * 4096u);
        EXPECT_TRUE(transcript == expected)
            << transcript.size() << " of " << expected.size() << " bytes";
        return;
    }
    // The 40th block meets a full disk, after 39 reports. strace finds the file by its name.
    write_file(dir.file("stats.out"), stats_before);
    const std::string transcript =
        through_non_blocking_output(dir, injected("stats.out", "write", "ENOSPC", 40));
    EXPECT_GT(transcript.size(), 2 * 4096u);
    EXPECT_EQ(report_message(transcript), "Disk full");
}

// Standard output closed before the run: neither the transcript nor the report can arrive, and
// the exit status says so.
void closed_standard_output(const temporary_directory& dir, bool stopped) {
    write_file(dir.file("input"), run_input(2, 2, 5));
    if (stopped) ::symlink("/dev/full", dir.file("data.out").c_str());
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::close(pipe_ends[0]);
    const pid_t pid = start_program(dir.path(), "input", pipe_ends[1]);
    ::close(pipe_ends[1]);
    const std::optional<int> status = wait_for_end(pid, 60);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
}

// A user other than the one who runs the program, to own data.out: created when missing.
std::optional<uid_t> second_user() {
    constexpr const char* name = "kestrune-second";
    if (const passwd* entry = ::getpwnam(name)) return entry->pw_uid;
    if (::geteuid() != 0) return std::nullopt;
    process_options options;
    options.timeout_seconds = 20;
    run_process(
        {"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name},
        options);
    if (const passwd* entry = ::getpwnam(name)) return entry->pw_uid;
    return std::nullopt;
}

// With fs.protected_regular set, a sticky world-writable directory refuses to create-open a file
// of another user, even one that may be written: the program opens the existing file first.
void protected_sticky_directory(const temporary_directory& dir) {
    const std::string setting = "/proc/sys/fs/protected_regular";
    const std::string before = read_file(setting);
    const std::optional<uid_t> owner = second_user();
    if (before.empty() || !owner) {
        std::printf("skipped the protected_regular case: no second user or no such setting\n");
        return;
    }
    {
        std::FILE* file = std::fopen(setting.c_str(), "w");
        const bool set = file != nullptr && std::fputs("1\n", file) >= 0 && std::fclose(file) == 0;
        if (!set || read_file(setting) != "1\n") {
            std::printf("skipped the protected_regular case: the setting cannot be changed\n");
            return;
        }
    }
    ::chmod(dir.path().c_str(), 01777);
    for (const char* name : {"data.out", "stats.out"}) {
        write_file(dir.file(name), data_before);
        ::chown(dir.file(name).c_str(), *owner, *owner);
        ::chmod(dir.file(name).c_str(), 0666);
    }
    const process_result result = run_in(dir.path(), unprivileged(), run_input(2, 2, 5));
    if (std::FILE* file = std::fopen(setting.c_str(), "w")) {
        std::fputs(before.c_str(), file);
        std::fclose(file);
    }
    EXPECT_EQ(read_file(setting), before) << "fs.protected_regular not put back";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output.find(" in module KESTRUNE"), std::string::npos) << result.output;
    const std::string data = read_file(dir.file("data.out"));
    EXPECT_EQ(shape_of_data_lines(data.substr(data_before.size()), 2).whole, 10);
}

struct hostile_row {
    const char* what;
    need needs;
    std::function<void(const temporary_directory&)> reproduce;
};

const hostile_row hostile_rows[] = {
    {"two runs at once", need::nothing,
     [](const temporary_directory& dir) {
         runs_at_once(dir, {2, 3});
     }},
    {"four runs at once", need::nothing,
     [](const temporary_directory& dir) {
         runs_at_once(dir, {2, 3, 4, 5});
     }},
    {"data.out emptied during the run", need::nothing,
     [](const temporary_directory& dir) { emptied_during_the_run(dir, false); }},
    {"data.out removed during the run", need::nothing,
     [](const temporary_directory& dir) { emptied_during_the_run(dir, true); }},
    {"data.out a FIFO without a reader", need::nothing,
     [](const temporary_directory& dir) { fifo_as_data_out(dir, false); }},
    {"data.out a FIFO with a reader", need::nothing,
     [](const temporary_directory& dir) { fifo_as_data_out(dir, true); }},
    {"data.out a FIFO read by cat, which ends at the first end of file", need::nothing,
     [](const temporary_directory& dir) { fifo_as_data_out(dir, true, "cat data.out > copy"); }},
    // Once got 3 of 149 lines: the FIFO closed after every line gave cat an end of file each time.
    {"data.out a FIFO read by { cat; sleep 0.2; } < data.out", need::nothing,
     [](const temporary_directory& dir) {
         fifo_as_data_out(dir, true, "{ cat; sleep 0.2; } < data.out > copy");
     }},
    {"data.out a link to /dev/stdout, a pipe nobody reads, SIGTERM", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, true, SIGTERM); }},
    {"data.out a link to /dev/stdout, a pipe nobody reads, SIGINT", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, true, SIGINT); }},
    {"standard output a pipe nobody reads, SIGHUP", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, false, SIGHUP); }},
    {"standard output a pipe nobody reads, SIGQUIT", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, false, SIGQUIT); }},
    {"data.out a link to /dev/stdout, a pipe nobody reads, SIGUSR1", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, true, SIGUSR1); }},
    {"standard output a pipe nobody reads, SIGXCPU", need::nothing,
     [](const temporary_directory& dir) { blocked_output_ends_by_signal(dir, false, SIGXCPU); }},
    {"standard output a stopped terminal, SIGTERM", need::nothing, stopped_terminal_ends_by_signal},
    {"standard output a pipe full from the start, SIGTERM ends the run at once", need::nothing,
     full_output_from_the_start_ends_at_once},
    {"flock lock held by another process", need::nothing,
     [](const temporary_directory& dir) {
         lock_held_by_another_process(dir, lock_kind::flock_lock);
     }},
    {"POSIX record lock held by another process", need::nothing,
     [](const temporary_directory& dir) {
         lock_held_by_another_process(dir, lock_kind::posix_lock);
     }},
    {"POSIX record lock held by another process, SIGTERM during the wait", need::nothing,
     [](const temporary_directory& dir) {
         lock_held_by_another_process(dir, lock_kind::posix_lock, true);
     }},
    {"flock lock held by another process, SIGTERM during the wait", need::nothing,
     [](const temporary_directory& dir) {
         lock_held_by_another_process(dir, lock_kind::flock_lock, true);
     }},
    {"open-file-description lock held by another process", need::nothing,
     [](const temporary_directory& dir) {
         lock_held_by_another_process(dir, lock_kind::ofd_lock);
     }},
    {"data.out a FIFO whose reader goes away", need::nothing, fifo_reader_going_away},
    {"data.out harvested with flock(1) during the run", need::nothing,
     [](const temporary_directory& dir) { harvested_during_the_run(dir, lock_kind::flock_lock); }},
    {"data.out harvested under a POSIX lock (lockf) during the run", need::nothing,
     [](const temporary_directory& dir) { harvested_during_the_run(dir, lock_kind::posix_lock); }},
    {"data.out harvested under an open-file-description lock during the run", need::nothing,
     [](const temporary_directory& dir) { harvested_during_the_run(dir, lock_kind::ofd_lock); }},
    {"data.out removed under flock(1) during four runs", need::nothing,
     [](const temporary_directory& dir) {
         removed_under_a_lock_during_runs(dir, lock_kind::flock_lock);
     }},
    {"data.out removed under a POSIX lock (lockf) during four runs", need::nothing,
     [](const temporary_directory& dir) {
         removed_under_a_lock_during_runs(dir, lock_kind::posix_lock);
     }},
    {"four runs into one FIFO", need::nothing, runs_into_one_fifo},
    {"text ending in a byte 26 appended under flock during the run", need::nothing,
     [](const temporary_directory& dir) {
         marked_text_appended_during_the_run(dir, lock_kind::flock_lock);
     }},
    {"text ending in a byte 26 appended under a POSIX lock during the run", need::nothing,
     [](const temporary_directory& dir) {
         marked_text_appended_during_the_run(dir, lock_kind::posix_lock);
     }},
    {"text ending in a byte 26 appended without a lock during the run", need::nothing,
     [](const temporary_directory& dir) {
         marked_text_appended_during_the_run(dir, std::nullopt);
     }},
    {"tail padded with bytes 26 to a record of 128", need::nothing,
     [](const temporary_directory& dir) {
         tail_of_bytes_26(dir, data_before + std::string(128 - data_before.size(), '\x1a'),
                          data_before);
     }},
    {"last line overwritten in place with bytes 26", need::nothing,
     [](const temporary_directory& dir) {
         tail_of_bytes_26(dir, data_before + std::string(72, '\x1a'), data_before);
     }},
    {"non-blocking standard output read late", need::nothing,
     [](const temporary_directory& dir) { non_blocking_standard_output(dir, false); }},
    {"non-blocking standard output read late, then a full disk", need::strace,
     [](const temporary_directory& dir) { non_blocking_standard_output(dir, true); }},
    {"standard output closed", need::nothing,
     [](const temporary_directory& dir) { closed_standard_output(dir, false); }},
    {"standard output closed, then a full disk", need::nothing,
     [](const temporary_directory& dir) { closed_standard_output(dir, true); }},
    {"another user's data.out in a sticky directory, fs.protected_regular", need::unprivileged_user,
     protected_sticky_directory},
};

TEST(FileFaultsTest, HostileUsesLoseNoLineTearNothingAndNeverHang) {
    for (const hostile_row& row : hostile_rows) {
        SCOPED_TRACE(row.what);
        if (const std::optional<std::string> reason = missing(row.needs)) {
            std::printf("skipped \"%s\": %s\n", row.what, reason->c_str());
            continue;
        }
        temporary_directory dir;
        ::chmod(dir.path().c_str(), 0755);
        row.reproduce(dir);
        ::chmod(dir.path().c_str(), 0755);
    }
}

// Eight runs at once fill a tmpfs of 128 KiB: every run stops with "Disk full", and each file
// ends with a whole line or block, none torn. Once left a torn line at the end of data.out in
// about 1 of 10 repetitions (the next run glued its first line onto it): a line written without
// the lock was taken back only while nothing had been appended behind it. Repeated, since one
// repetition met the fault only now and then. The fault lies in the moment the disk fills, not
// in the lines before it: a small disk reaches that moment sooner, with far less of the kernel's
// time spent handing eight runs the locks of every line.
TEST(FileFaultsTest, RunsAtOnceFillingADiskLeaveNoTornLineOrBlock) {
    if (const std::optional<std::string> reason = missing(need::mounting)) GTEST_SKIP() << *reason;
    constexpr int runs = 8;
    // The sanitizer build repeats it a quarter as often: the race is a matter of timing, which
    // the normal build's twenty repetitions try, and a memory fault would show in any of them.
    constexpr int repetitions = normal_or_sanitized(20, 5);
    std::string script =
        "mkdir -p m && mount -t tmpfs -o size=128k kestrune-test m || exit 99\n"
        "cd m\n";
    for (int k = 0; k < runs; ++k) {
        script +=
            "\"$@\" < ../input-" + std::to_string(k) + " > ../report-" + std::to_string(k) + " &\n";
    }
    script += "wait; cp data.out stats.out ..";
    const std::vector<std::string> wrapper = {
        "/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh"};
    for (int repetition = 1; repetition <= repetitions; ++repetition) {
        SCOPED_TRACE("repetition " + std::to_string(repetition));
        temporary_directory dir;
        for (int k = 0; k < runs; ++k) {
            write_file(dir.file("input-" + std::to_string(k)), run_input(100, 2 + k % 6, 100));
        }
        const process_result result = run_in(dir.path(), wrapper, "");
        ASSERT_EQ(result.exit_status, 0) << result.output;
        for (int k = 0; k < runs; ++k) {
            EXPECT_EQ(report_message(read_file(dir.file("report-" + std::to_string(k)))),
                      "Disk full");
        }
        // Each checks that every line or block is whole, and that the file ends with one.
        lines_by_variables(read_file(dir.file("data.out")));
        blocks_by_variables(read_file(dir.file("stats.out")));
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace kestrune::testing::file_faults_test
