// Whole runs that meet a refusal of the file system, each made by a real mechanism where one
// exists here (a full device, a small tmpfs, a file size limit, permissions, a running
// executable) and by strace's fault injection for the rest. Every run must end with its report
// line and exit status 0, leave the earlier bytes of both files as they were and add only whole
// lines to data.out and whole blocks to stats.out, up to the place where the run stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/output_shapes.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

const std::string data_before = "earlier data.out line\r\n";
const std::string stats_before = "earlier stats.out block\r\n";

// What a row needs from the system; a row whose need is not met is skipped with the reason.
enum class need { nothing, mounting, unprivileged_user, strace };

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
        case need::mounting: {
            static const bool can = works({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                           "mount -t tmpfs -o size=4k kestrune-test /mnt"});
            if (!can) return "no tmpfs can be mounted in a private mount namespace here";
            return std::nullopt;
        }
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

enum class stops_at { data_out, stats_out };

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
    {"file size limit below the next line", need::nothing, near_limit, stats_before, nothing_more,
     with_file_limit(2), 2, 3, 5, "Disk full", stops_at::data_out, 0},
    {"file size limit below a line over a byte 26", need::nothing, near_limit_marked, stats_before,
     nothing_more, with_file_limit(2), 2, 3, 5, "Disk full", stops_at::data_out, 0},
    {"file size limit met by stats.out", need::nothing, data_before, stats_before, nothing_more,
     with_file_limit(4), 100, 3, 3, "Disk full", stops_at::stats_out, some_lines},
    {"read-only data.out", need::unprivileged_user, data_before, stats_before, nothing_more,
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
     nothing_more, injected("data.out", "openat", "ENOSPC", 1), 2, 3, 5, "Too many files",
     stops_at::data_out, 0},
    {"quota exhausted at the third line", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "pwrite64", "EDQUOT", 3), 2, 3, 5, "Disk full", stops_at::data_out, 2},
    {"quota exhausted in the second piece of a block", need::strace, data_before, stats_before,
     nothing_more, injected("stats.out", "pwrite64", "EDQUOT", 2), 2, 10, 5, "Disk full",
     stops_at::stats_out, 5},
    {"device failure reading the tail", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "pread64", "EIO", 2), 2, 3, 5, "Device I/O error", stops_at::data_out, 1},
    {"device failure writing a block", need::strace, data_before, stats_before, nothing_more,
     injected("stats.out", "pwrite64", "EIO", 2), 3, 3, 5, "Device I/O error", stops_at::stats_out,
     10},
    // The line was written before the close failed: it stays, the stop comes after it.
    {"device failure at the close", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "close", "EIO", 2), 2, 3, 5, "Device I/O error", stops_at::data_out, 2},
    {"missing device", need::strace, data_before, stats_before, nothing_more,
     injected("stats.out", "openat", "ENXIO", 1), 2, 3, 5, "Device unavailable",
     stops_at::stats_out, 5},
    {"access refused at the open", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "openat", "EACCES", 1), 2, 3, 5, "Path/File access error",
     stops_at::data_out, 0},
    {"unknown error writing", need::strace, data_before, stats_before, nothing_more,
     injected("data.out", "pwrite64", "EBADMSG", 1), 2, 3, 5, "Path/File access error",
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
        // samples before it, or at a block after all its sample's lines.
        if (row.stop == stops_at::data_out) {
            EXPECT_EQ(blocks, lines / row.cases) << lines << " lines";
        } else {
            EXPECT_EQ(lines % row.cases, 0);
            EXPECT_EQ(blocks, lines / row.cases - 1) << lines << " lines";
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
