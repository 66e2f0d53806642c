/*
 * Starts a child process, feeds its standard input and drains its standard output through two
 * pipes in one loop, and reaps it to report an exit status or a signal. The environment and
 * argument lists are built as strings first and then viewed as pointer arrays, so the strings have
 * to outlive the spawn. The probes for strace and tmpfs go through that same path and cache their
 * answer for the life of the process. Scoped temporary directories and whole-file reads and writes
 * give tests a place for the child's files.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kestrune::testing {
namespace {

// Monotonic time, so that setting the system clock during a run moves no deadline.
double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name keeps its "=", so an added "TZ=UTC" replaces "TZ=..." but leaves "TZDIR=..."
        // alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : extra)
            replaced |= added.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

process_result run_process(const std::vector<std::string>& argv, const process_options& options) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe");

    std::vector<std::string> env_strings = environment_with(options.environment);
    std::vector<char*> env_pointers = pointers_to(env_strings);
    // The pointers must be to writable characters and argv is const, hence a copy that lives until
    // the spawn is done.
    std::vector<std::string> argv_copy = argv;
    std::vector<char*> argv_pointers = pointers_to(argv_copy);

    // Spawned rather than forked: a fork copies the page tables of this process, which under the
    // sanitizer are large, for every program a test runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    // The child must not keep the write end of its own input pipe, or it would never see end of
    // file there.
    for (const int end : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, end);
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    pid_t child = -1;
    // No PATH search takes place: the first word has to be the path of the program.
    const int spawned = posix_spawn(&child, argv_pointers[0], &actions, nullptr,
                                    argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // As a shell reports a command that it cannot run.
        for (const int end : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
            close(end);
        return process_result{"", 127, 0};
    }
    close(in_pipe[0]);
    // While this process held the write end, the read below could never report end of file.
    close(out_pipe[1]);
    // A child that exits without reading its input then makes write fail with EPIPE instead of
    // ending the test process. The setting is process-wide and stays after the return.
    signal(SIGPIPE, SIG_IGN);

    // Feed the input while draining the output, so that neither side blocks the other.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    // With nothing to send, the child gets end of file at once; -1 marks the end as closed from
    // here on.
    if (options.input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    process_result result{"", -1, 0};
    const double deadline = now_seconds() + options.timeout_seconds;
    bool output_open = true;
    while (output_open) {
        if (in_pipe[1] >= 0) {
            const ssize_t n =
                write(in_pipe[1], options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A full pipe fails with EAGAIN, which leaves the end open for a later round. Closing
            // after the last byte is what gives the child its end of file.
            if ((n < 0 && errno == EPIPE) || written == options.input.size()) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
        char buffer[4096];
        const ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
            // Goes round again without waiting, so poll is reached only once a read has found
            // nothing.
            continue;
        }
        if (got == 0) {
            output_open = false;
            break;
        }
        const double left = deadline - now_seconds();
        if (left <= 0) {
            // The loop ends here, and waitpid below then reaps the child, normally with
            // signal_number 9 and exit_status still -1.
            kill(child, SIGKILL);
            break;
        }
        // Until the output has more or the input room, or the deadline.
        pollfd ends[2] = {{out_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
        // The extra millisecond keeps a remainder such as 0.0004 s from becoming a timeout of 0,
        // which would spin. A closed input end is left out by the count of 1.
        poll(ends, in_pipe[1] >= 0 ? 2 : 1, static_cast<int>(left * 1000) + 1);
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal_number = WTERMSIG(status);
    }
    return result;
}

temporary_directory::temporary_directory() {
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrune-test-XXXXXX";
    // mkdtemp writes the unique name over the X's in base itself, which is why path_ is set
    // afterwards.
    if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = base;
}

temporary_directory::~temporary_directory() {
    std::error_code ignored;
    // A test may have taken away its own write permission on the directory, which would keep the
    // entries from being removed. Errors go to a code because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The base class has already made the directory; the previous one is recorded before the body
// changes it.
entered_temporary_directory::entered_temporary_directory()
    : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path());
}

// Runs before the base destructor, so the process has left the directory by the time it is
// removed.
entered_temporary_directory::~entered_temporary_directory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

bool strace_can_run_here() {
    // The static initializer runs the probe on the first call alone. A missing strace gives status
    // 127 and so counts as false.
    static const bool can = [] {
        process_options options;
        options.timeout_seconds = 20;
        return run_process({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, options)
                   .exit_status == 0;
    }();
    return can;
}

bool tmpfs_can_be_mounted_here() {
    static const bool can = [] {
        process_options options;
        options.timeout_seconds = 20;
        // The mount lives in the namespace unshare makes, so it goes away with the shell and needs
        // no unmount.
        return run_process({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                            "mount -t tmpfs -o size=4k kestrune-test /mnt"},
                           options)
                   .exit_status == 0;
    }();
    return can;
}

// A file that cannot be opened reads as an empty text, which terminal_pane relies on when it polls
// for files the run script has yet to write.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace kestrune::testing
