// kestrune-run: one run of kestrune from options, checked before it starts, reproducible by its
// start time or seed, with its record. Exit status 0 at the run's end, 1 when it stops (or the
// check says it would), 2 for bad options, 128+n after signal n.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "companion/child_run.h"
#include "run/cases_csv.h"
#include "run/run_check.h"
#include "run/run_execute.h"
#include "run/run_options.h"
#include "run/run_record.h"
#include "run/start_time.h"
#include "services/signals.h"

namespace {

using namespace kestrune::run;

constexpr int run_stopped = 1;
constexpr int bad_usage = 2;
const char* const program = "kestrune-run";

int refuse(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    if (status == bad_usage) std::fprintf(stderr, "Try '%s --help'.\n", program);
    return status;
}

// Written whole or not at all: a temporary file beside it, renamed into place.
std::string temporary_beside(const std::string& path) {
    return path + ".tmp." + std::to_string(::getpid());
}

bool write_whole_file(const std::string& path, const std::string& text) {
    const std::string temporary = temporary_beside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The report's lines go out through the program's own write: once an ending signal has come,
// an output that takes nothing holds the end back for a moment only.
void say(int fd, const std::string& line) {
    const std::string text = line + "\n";
    kestrune::write_all(fd, text.data(), text.size());
}

int make_run(run_request& request) {
    const check_report check = check_run(request);
    if (request.check_only) {
        std::fputs(render_check(request, check).c_str(), stdout);
        return check.run_ends ? 0 : run_stopped;
    }
    if (!check.run_ends && !request.allow_stop) {
        std::string text = "refused: the run " + describe_stop(check);
        if (check.has_nearest)
            text += "\nthe nearest correlation matrix: --corr " + check.nearest_list;
        text += "\n(--check tells more; --allow-stop makes the run all the same)";
        return refuse(run_stopped, text);
    }
    // From here on a signal that ends the run lets the outputs be finished first.
    kestrune::companion::keep_ending_signals();
    std::error_code error;
    std::filesystem::create_directories(request.directory, error);
    if (error) return refuse(bad_usage, "--dir " + request.directory + ": " + error.message());
    const bool csv_to_stdout = request.cases_csv_path == "-";
    const int report = csv_to_stdout ? STDERR_FILENO : STDOUT_FILENO;
    int csv_fd = -1;
    std::string csv_temporary;
    if (csv_to_stdout) {
        csv_fd = STDOUT_FILENO;
    } else if (!request.cases_csv_path.empty()) {
        csv_temporary = temporary_beside(request.cases_csv_path);
        csv_fd = ::open(csv_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (csv_fd < 0)
            return refuse(bad_usage,
                          "--cases-csv " + request.cases_csv_path + ": " + std::strerror(errno));
    }
    if (csv_fd >= 0) {
        const std::string header = cases_csv_header(request.variables);
        if (::write(csv_fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
            const std::string reason = std::strerror(errno);
            if (!csv_temporary.empty()) ::unlink(csv_temporary.c_str());
            return refuse(bad_usage, "--cases-csv " + request.cases_csv_path +
                                         ": cannot be written: " + reason);
        }
    }

    const bool progress = !request.quiet && ::isatty(STDERR_FILENO) == 1;
    const run_outcome outcome = execute_run(request, csv_fd, progress);

    if (!csv_temporary.empty()) {
        ::close(csv_fd);
        std::rename(csv_temporary.c_str(), request.cases_csv_path.c_str());
    }
    if (!request.record_path.empty() &&
        !write_whole_file(request.record_path, render_record(request, check, outcome))) {
        std::fprintf(stderr, "%s: the record %s could not be written\n", program,
                     request.record_path.c_str());
    }

    const std::string seed_line = "start time " + format_start_time(request.start_hundredths) +
                                  ", seed " + std::to_string(request.seed);
    // The start time and the seed are reported always: without them the run cannot be made
    // again.
    say(report, seed_line);
    if (!request.quiet) {
        say(report, plural(outcome.samples_done, "sample", "samples") + ": " +
                        plural(outcome.data_lines, "line", "lines") + " appended to data.out and " +
                        std::to_string(outcome.stats_lines) + " to stats.out in " +
                        request.directory);
    }
    // A signal that came after the run's end still ends the process, once the outputs are
    // written.
    if (outcome.end != run_end::signalled && kestrune::companion::received_signal() != 0)
        kestrune::end_by_signal(kestrune::companion::received_signal());
    switch (outcome.end) {
        case run_end::reached_end:
            return 0;
        case run_end::stopped:
            // The program's own line where it puts it, and the reason on the standard error.
            if (!csv_to_stdout) say(STDOUT_FILENO, outcome.report);
            return refuse(run_stopped, "the run stopped: " + outcome.report +
                                           (check.run_ends ? "" : "\n" + describe_stop(check)));
        case run_end::signalled:
            std::fflush(nullptr);
            kestrune::end_by_signal(outcome.signal_number);
        case run_end::failed:
            break;
    }
    return refuse(run_stopped, "the run failed: " + outcome.message);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output fails the report's writes instead of ending the process, whose
    // record and exit status still tell how the run ended.
    ::signal(SIGPIPE, SIG_IGN);
    run_request request;
    std::string message;
    switch (read_options(argc, argv, request, message)) {
        case options_result::answered:
            return 0;
        case options_result::refused:
            return refuse(bad_usage, message);
        case options_result::run:
            break;
    }
    const int status = make_run(request);
    // A signal kept while a refusal was being written ends the process all the same.
    if (kestrune::companion::received_signal() != 0)
        kestrune::end_by_signal(kestrune::companion::received_signal());
    return status;
}
