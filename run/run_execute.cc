#include "run/run_execute.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/sample_loop.h"
#include "app/start_up.h"
#include "app/working_storage.h"
#include "generate/cholesky_factor.h"
#include "generate/uniform_source.h"
#include "run/cases_csv.h"
#include "run/run_probe.h"
#include "services/console/terminal.h"
#include "services/output/sequential_files.h"

namespace kestrune::run {
namespace {

// Written by the child after every sample, read by the parent.
struct run_page {
    std::atomic<int> samples_done;
    std::atomic<int> finished;
    std::atomic<int> csv_error;  // errno of the failed write of the cases, which then stop
};

// The signals that end a run from outside, as a user or a scheduler sends them to the process
// they started; each is passed on to the run, which ends at its next safe point.
constexpr int passed_on_signals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};
constexpr int passed_on_count = sizeof passed_on_signals / sizeof passed_on_signals[0];

volatile sig_atomic_t run_pid = 0;

void pass_on(int signal_number) {
    const int saved_errno = errno;
    if (run_pid > 0) ::kill(static_cast<pid_t>(run_pid), signal_number);
    errno = saved_errno;
}

void put(int fd, const char* text) {
    if (::write(fd, text, std::strlen(text)) < 0) return;
}

// The child: the program's main sequence with the request's answers in place of the dialogue.
[[noreturn]] void run_in_child(const run_request& request, int transcript_fd, int csv_fd,
                               run_page& page, const sigset_t& old_mask, pid_t parent) {
    // A parent that ends without passing a signal on (SIGKILL) still ends the run after a whole
    // line; one that ended before this point leaves nothing to run for.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(3);
    if (csv_fd >= 0) csv_fd = ::fcntl(csv_fd, F_DUPFD_CLOEXEC, 10);
    const int no_input = ::open("/dev/null", O_RDONLY);
    ::dup2(no_input, STDIN_FILENO);
    ::close(no_input);
    ::dup2(transcript_fd, STDOUT_FILENO);
    ::close(transcript_fd);
    if (::chdir(request.directory.c_str()) != 0) {
        put(STDOUT_FILENO, "the directory cannot be entered");
        ::_exit(3);
    }
    make_start_up_checks();
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    seed_from_clock(request.clock_value);
    load_working_storage(request);
    factor_correlation_matrix(ws.variable_count);
    for (float sample : sample_loop()) {
        make_sample(false);
        if (csv_fd >= 0 && !write_sample_rows(csv_fd, request.run_number, index_of(sample),
                                              request.variables, request.cases)) {
            page.csv_error = errno ? errno : EIO;
            csv_fd = -1;
        }
        page.samples_done = index_of(sample);
    }
    close_all_files();
    page.finished = 1;
    finish_console();
    ::_exit(0);
}

double seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void draw_progress(int done, int total, double elapsed) {
    const double rate = elapsed > 0 ? done / elapsed : 0;
    char text[160];
    if (rate > 0) {
        const auto left = static_cast<long>((total - done) / rate + 0.5);
        std::snprintf(text, sizeof text, "\r%d/%d samples, %.1f samples/s, %ld:%02ld left \033[K",
                      done, total, rate, left / 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, "\r%d/%d samples \033[K", done, total);
    }
    put(STDERR_FILENO, text);
}

}  // namespace

run_outcome execute_run(const run_request& request, int csv_fd, bool progress) {
    run_outcome outcome;
    void* mapped = ::mmap(nullptr, sizeof(run_page), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int transcript[2] = {-1, -1};
    if (mapped == MAP_FAILED || ::pipe2(transcript, O_CLOEXEC) != 0) {
        outcome.message = std::string("no child process: ") + std::strerror(errno);
        return outcome;
    }
    auto* page = new (mapped) run_page{};

    // Blocked across the fork: a signal that comes meanwhile waits for the handler that takes it,
    // the parent's passing it on or the run's own.
    sigset_t ending;
    sigset_t old_mask;
    sigemptyset(&ending);
    for (int signal_number : passed_on_signals)
        sigaddset(&ending, signal_number);
    ::sigprocmask(SIG_BLOCK, &ending, &old_mask);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(transcript[0]);
        run_in_child(request, transcript[1], csv_fd, *page, old_mask, parent);
    }
    ::close(transcript[1]);
    struct sigaction previous[passed_on_count];
    if (child > 0) {
        run_pid = child;
        for (int k = 0; k < passed_on_count; ++k) {
            ::sigaction(passed_on_signals[k], nullptr, &previous[k]);
            if (previous[k].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = pass_on;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            ::sigaction(passed_on_signals[k], &action, nullptr);
        }
    }
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    const double started = seconds_now();
    double drawn = started;
    char bytes[512];
    while (child > 0) {
        pollfd watched{transcript[0], POLLIN, 0};
        const int ready = ::poll(&watched, 1, progress ? 200 : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t got = ::read(transcript[0], bytes, sizeof bytes);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
            if (got > 0) outcome.report.append(bytes, static_cast<std::size_t>(got));
        }
        const double now = seconds_now();
        if (progress && now - drawn >= 0.2) {
            draw_progress(page->samples_done.load(), request.samples, now - started);
            drawn = now;
        }
    }
    ::close(transcript[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child > 0) {
        run_pid = 0;
        for (int k = 0; k < passed_on_count; ++k) {
            if (previous[k].sa_handler != SIG_IGN)
                ::sigaction(passed_on_signals[k], &previous[k], nullptr);
        }
    }
    if (progress) put(STDERR_FILENO, "\r\033[K");

    outcome.samples_done = page->samples_done.load();
    outcome.csv_error = page->csv_error.load();
    const std::size_t first = outcome.report.find_first_not_of("\r\n");
    const std::size_t last = outcome.report.find_last_not_of("\r\n");
    outcome.report =
        first == std::string::npos ? "" : outcome.report.substr(first, last - first + 1);
    if (child < 0) {
        outcome.message = std::string("no child process: ") + std::strerror(errno);
    } else if (WIFSIGNALED(status)) {
        outcome.end = run_end::signalled;
        outcome.signal_number = WTERMSIG(status);
    } else if (page->finished.load() == 1 && WEXITSTATUS(status) == 0) {
        outcome.end = run_end::reached_end;
    } else if (outcome.report.find(" in module ") != std::string::npos) {
        outcome.end = run_end::stopped;
        outcome.message = outcome.report.substr(0, outcome.report.find(" in module "));
    } else {
        outcome.message = outcome.report.empty() ? "the run ended without a word" : outcome.report;
    }
    page->~run_page();
    ::munmap(mapped, sizeof(run_page));
    return outcome;
}

}  // namespace kestrune::run
