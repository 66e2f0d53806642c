#include "companion/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/errors.h"
#include "services/signals.h"

namespace kestrune::companion {
namespace {

volatile sig_atomic_t passed_to = 0;       // the child that the signals are passed on to
volatile sig_atomic_t first_received = 0;  // the first ending signal, 0 while none came

// SIGSYS and SIGTRAP sent by the kernel are a fault of the parent itself, which ends it at once;
// sent by a process, they are requests to end like the others.
void pass_on(int signal_number, siginfo_t* info, void*) {
    if ((signal_number == SIGSYS || signal_number == SIGTRAP) && info->si_code > 0) {
        take_default_action(signal_number);
        return;
    }
    const int saved_errno = errno;
    if (passed_to > 0) ::kill(static_cast<pid_t>(passed_to), signal_number);
    if (first_received == 0) first_received = signal_number;
    errno = saved_errno;
    record_ending_signal(signal_number);
}

void fail(child_run& run, const char* what) {
    run.pid = -1;
    run.end = child_end::failed;
    run.failure = std::string(what) + ": " + std::strerror(errno);
}

// The child's side: the parent's end of the pipe closed, no input, the output on the pipe.
void set_up_child(child_run& run, int pipe_end, pid_t parent) {
    // A parent that ends without passing a signal on (SIGKILL) still ends the child at its next
    // safe point; one that ended before this point leaves nothing to run for.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(3);
    ::close(run.output);
    run.output = -1;
    const int no_input = ::open("/dev/null", O_RDONLY);
    ::dup2(no_input, STDIN_FILENO);
    ::close(no_input);
    ::dup2(pipe_end, STDOUT_FILENO);
    ::close(pipe_end);
    end_stops_with_error_status();
}

}  // namespace

bool start_child(child_run& run, std::size_t page_size) {
    run.page =
        ::mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (run.page == MAP_FAILED) {
        run.page = nullptr;
        fail(run, "no shared page");
        return false;
    }
    run.page_size = page_size;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(run, "no pipe");
        return false;
    }
    run.output = ends[0];

    // Blocked across the fork: a signal that comes meanwhile waits for the handler that takes
    // it, the parent's or the child's own.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (is_ending_signal(signal_number)) sigaddset(&ending, signal_number);
    }
    ::sigprocmask(SIG_BLOCK, &ending, &run.mask_before);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    run.pid = ::fork();
    if (run.pid == 0) {
        set_up_child(run, ends[1], parent);
        return true;
    }
    if (run.pid < 0) fail(run, "no child process");
    ::close(ends[1]);
    if (run.pid < 0) {
        release_signals(run);
        ::close(run.output);
        run.output = -1;
    }
    return false;
}

void release_signals(const child_run& run) {
    ::sigprocmask(SIG_SETMASK, &run.mask_before, nullptr);
}

namespace {

void install_passing_handlers() {
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (!is_ending_signal(signal_number) || ignored_at_start(signal_number)) continue;
        struct sigaction action {};
        action.sa_sigaction = pass_on;
        // Not restarting, as the run's own: a write blocked on a full output returns.
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

void keep_ending_signals() {
    install_passing_handlers();
}

void pass_signals_to_child(const child_run& run) {
    if (run.pid <= 0) return;
    // The wake-up of the waits, in the parent alone: started before the fork, the child would
    // take the parent's for its own.
    start_signals();
    install_passing_handlers();
    passed_to = run.pid;
    if (first_received != 0) {
        ::kill(run.pid, first_received);
        record_ending_signal(first_received);
    }
}

int received_signal() {
    return first_received;
}

bool read_child_output(child_run& run, int timeout_ms) {
    if (run.output < 0) return false;
    pollfd watched{run.output, POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) return true;
    char bytes[512];
    const ssize_t got = ::read(run.output, bytes, sizeof bytes);
    if (got > 0) run.transcript.append(bytes, static_cast<std::size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

void wait_for_child(child_run& run) {
    if (run.pid < 0) return;
    while (read_child_output(run, -1)) {
    }
    ::close(run.output);
    run.output = -1;
    // Its end is seen before it is reaped: until then its pid is its own, and a signal passed
    // on cannot reach another process that took the number.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    passed_to = 0;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(run.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        fail(run, "the child process was lost");
        return;
    }
    run.pid = -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) {
        run.end = child_end::signalled;
        run.signal_number = WTERMSIG(status);
    } else if (code == 0) {
        run.end = child_end::finished;
    } else if (code > stop_status_base) {
        run.end = child_end::stopped;
        run.error = code - stop_status_base;
    } else {
        run.end = child_end::failed;
        run.failure = "the child process ended with status " + std::to_string(code);
    }
}

void release_page(child_run& run) {
    if (run.page != nullptr) ::munmap(run.page, run.page_size);
    run.page = nullptr;
}

}  // namespace kestrune::companion
