/*
 * Makes the run in a child process and gathers what became of it. The child enters the directory,
 * seeds the generator, factors the matrix and goes through the samples, noting its progress in a
 * page that the parent reads. The parent drains the child's output, draws the progress, waits for
 * the end and turns it into a run_outcome. The page must be read before it is released, and the
 * child leaves by _exit without returning to the caller.
 */
#include "run/run_execute.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/sample_loop.h"
#include "app/start_up.h"
#include "app/working_storage.h"
#include "companion/child_run.h"
#include "generate/cholesky_factor.h"
#include "generate/uniform_source.h"
#include "run/cases_csv.h"
#include "run/philox_uniforms.h"
#include "run/run_probe.h"
#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/output/appended_lines.h"
#include "services/output/sequential_files.h"
#include "services/signals.h"

namespace kestrune::run {
namespace {

// Written by the child as it goes, read by the parent: the progress while the run goes on, the
// lines once it has ended, however it ended.
struct run_page {
    // Atomic because one process writes it while the other reads it. It holds the number of the
    // last finished sample, 0 before the first.
    std::atomic<int> samples_done;
    appended_line_table lines;
    std::atomic<int> csv_error;  // errno of the failed write of the cases, which then stop
};

void put(int fd, const char* text) {
    // The test merely uses up write's result: a message that cannot be written is let go, as the
    // child has no other place to tell it.
    if (::write(fd, text, std::strlen(text)) < 0) return;
}

// The child: the program's main sequence with the request's answers in place of the dialogue,
// ended as the program ends its run, the files synced.
[[noreturn]] void run_in_child(const run_request& request, int csv_fd,
                               const companion::child_run& child) {
    auto& page = *static_cast<run_page*>(child.page);
    keep_appended_lines_in(page.lines);
    // Comes before the program's own steps, so that relative file names are resolved in the run's
    // directory.
    if (::chdir(request.directory.c_str()) != 0) {
        put(STDOUT_FILENO, "the directory cannot be entered");
        ::_exit(3);
    }
    make_start_up_checks();
    companion::release_signals(child);

    seed_from_clock(request.clock_value);
    // Must come before the factor, whose size is read from the working storage.
    load_working_storage(request);
    factor_correlation_matrix(ws.variable_count);
    const bool philox = request.generator == generator_kind::philox;
    if (philox) start_philox_stream(request.key, request.stream);
    for (float sample : sample_loop()) {
        // The sample draws from what is supplied here, so each round needs its supply before
        // make_sample.
        if (philox) supply_next_philox_sample();
        make_sample(false);
        if (csv_fd >= 0 && !write_sample_rows(csv_fd, request.run_number, index_of(sample),
                                              request.variables, request.cases)) {
            // A failed write without an errno is recorded as EIO, since 0 stands for no failure.
            // The descriptor is then set to -1, so the run goes on without further rows.
            page.csv_error = errno ? errno : EIO;
            csv_fd = -1;
        }
        // Stored last, so that a sample counts once its rows have been dealt with too.
        page.samples_done = index_of(sample);
    }
    // _exit runs no exit handlers and flushes no streams, so files and console must be finished
    // first.
    finish_files();
    finish_console();
    ::_exit(exit_status());
}

// The monotonic clock does not jump when the system's time is set, so elapsed times cannot turn
// negative.
double seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void draw_progress(int done, int total, double elapsed) {
    // 50 of 200 samples in 10 seconds give 5 per second and 150 / 5 = 30 seconds left. Before the
    // first sample the rate is 0, and the line leaves out an estimate that would divide by it.
    const double rate = elapsed > 0 ? done / elapsed : 0;
    char text[160];
    if (rate > 0) {
        const auto left = static_cast<long>((total - done) / rate + 0.5);
        std::snprintf(text, sizeof text, "\r%d/%d samples, %.1f samples/s, %ld:%02ld left \033[K",
                      done, total, rate, left / 60, left % 60);
    } else {
        std::snprintf(text, sizeof text, "\r%d/%d samples \033[K", done, total);
    }
    write_all(STDERR_FILENO, text, std::strlen(text));
}

std::string without_line_ends(const std::string& text) {
    const std::size_t first = text.find_first_not_of("\r\n");
    const std::size_t last = text.find_last_not_of("\r\n");
    // Cuts line ends at both ends and keeps those inside. A text of nothing but line ends becomes
    // empty, which the failed case below relies on.
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

run_outcome execute_run(const run_request& request, int csv_fd, bool progress) {
    run_outcome outcome;
    // Ended before it began.
    if (companion::received_signal() != 0) {
        outcome.end = run_end::signalled;
        outcome.signal_number = companion::received_signal();
        return outcome;
    }
    // Out of the way of the standard output, which the child gives to the pipe.
    const int csv_copy = csv_fd >= 0 ? ::fcntl(csv_fd, F_DUPFD_CLOEXEC, 10) : -1;
    companion::child_run child;
    // True in the child, which goes into run_in_child and does not come back; the lines below are
    // the parent's.
    if (companion::start_child(child, sizeof(run_page))) {
        new (child.page) run_page{};
        run_in_child(request, csv_copy, child);
    }
    // The child has its own copy, and the caller keeps csv_fd itself. Closed before the failure
    // test so that neither path leaks it.
    if (csv_copy >= 0) ::close(csv_copy);
    if (child.pid < 0) {
        // The end is left at its default, failed.
        outcome.message = child.failure;
        companion::release_page(child);
        return outcome;
    }
    companion::pass_signals_to_child(child);
    companion::release_signals(child);

    const auto& page = *static_cast<const run_page*>(child.page);
    const double started = seconds_now();
    double drawn = started;
    while (companion::read_child_output(child, progress ? 200 : -1)) {
        const double now = seconds_now();
        // At most five redraws a second, and none once a termination is pending.
        if (progress && now - drawn >= 0.2 && !termination_pending()) {
            draw_progress(page.samples_done.load(), request.samples, now - started);
            drawn = now;
        }
    }
    // Waited for after its output has been drained: a child blocked on a full pipe would not end.
    companion::wait_for_child(child);
    if (progress) write_all(STDERR_FILENO, "\r\033[K", 4);

    // Read after the child's end, so the counts are final even when a signal cut the run short.
    outcome.samples_done = page.samples_done.load();
    outcome.csv_error = page.csv_error.load();
    outcome.data_lines = appended_lines(page.lines, "data.out");
    outcome.stats_lines = appended_lines(page.lines, "stats.out");
    outcome.report = without_line_ends(child.transcript);
    switch (child.end) {
        case companion::child_end::finished:
            outcome.end = run_end::reached_end;
            break;
        case companion::child_end::stopped:
            outcome.end = run_end::stopped;
            outcome.error = child.error;
            outcome.message = std::string(error_message(child.error));
            break;
        case companion::child_end::signalled:
            outcome.end = run_end::signalled;
            outcome.signal_number = child.signal_number;
            break;
        case companion::child_end::failed:
            // What the child printed, such as the directory message, says more than the general
            // failure and goes first.
            outcome.message = outcome.report.empty() ? child.failure : outcome.report;
            break;
    }
    // The page and the line table in it are gone after this, so the outcome holds copies.
    companion::release_page(child);
    return outcome;
}

}  // namespace kestrune::run
