// kestrune-run: one run of kestrune from options, checked before it starts, reproducible by its
// start time or seed, with its record. Exit status 0 at the run's end, 1 when it stops (or the
// check says it would), 2 for bad options, 128+n after signal n.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "companion/command_line.h"
#include "companion/output_file.h"
#include "companion/same_file.h"
#include "run/case_columns.h"
#include "run/cases_csv.h"
#include "run/cycle_segment.h"
#include "run/overlaps.h"
#include "run/run_check.h"
#include "run/run_execute.h"
#include "run/run_options.h"
#include "run/run_record.h"
#include "run/start_time.h"
#include "run/study_plan.h"

namespace {

using namespace kestrune::run;
namespace companion = kestrune::companion;

constexpr int run_stopped = companion::exit_failed;
constexpr int bad_usage = companion::exit_bad_usage;
const char* const program = "kestrune-run";

int refuse(int status, const std::string& message) {
    return companion::refuse(program, status, message);
}

// Lines of a file as they stand: its line feeds; a missing file has none.
long long count_lines(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    long long lines = 0;
    char bytes[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t k = 0; k < got; ++k)
            lines += bytes[k] == '\n';
    }
    ::close(fd);
    return lines;
}

// A report line on a standard stream; false when it cannot be written (a full device, a closed
// stream), which the exit status then tells.
bool report_line(std::FILE* stream, const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0) return true;
    companion::tell(program,
                    std::string("cannot write the report: ") + std::strerror(errno ? errno : EIO));
    return false;
}

std::string lines_text(const char* name, const line_span& span) {
    if (span.last < span.first) return std::string(name) + " unchanged";
    return std::string(name) + " lines " + std::to_string(span.first) + "-" +
           std::to_string(span.last);
}

int make_run(run_request& request) {
    const check_report check = check_run(request);
    if (request.check_only) {
        if (!report_line(stdout, render_check(request, check))) return run_stopped;
        return check.run_ends ? 0 : run_stopped;
    }
    if (!check.run_ends && !request.allow_stop) {
        std::string text = "refused: the run " + describe_stop(check);
        if (check.has_nearest)
            text += "\nthe nearest correlation matrix: --corr " + check.nearest_list;
        text += "\n(--check tells more; --allow-stop makes the run all the same)";
        return refuse(run_stopped, text);
    }
    std::error_code made;
    std::filesystem::create_directories(request.directory, made);
    if (made) return refuse(bad_usage, "--dir " + request.directory + ": " + made.message());
    const std::string data_path = request.directory + "/data.out";
    const std::string stats_path = request.directory + "/stats.out";
    const long long data_before = count_lines(data_path);
    const long long stats_before = count_lines(stats_path);

    const bool csv_to_stdout = request.cases_csv_path == "-";
    std::FILE* report = csv_to_stdout ? stderr : stdout;
    std::string error;
    companion::output_file csv;
    int csv_fd = -1;
    choose_case_columns(request);
    if (!request.cases_csv_path.empty() && !begin_cases_csv(request, csv, csv_fd, error))
        return refuse(run_stopped, error);
    // Known before the first sample, so that a run killed on its way can still be made again.
    const std::string seed_line = "start time " + format_start_time(request.start_hundredths) +
                                  ", seed " + std::to_string(request.seed);
    if (!report_line(stderr, seed_line + "\n")) return run_stopped;
    // Where the report goes to the same file as the standard error, it was told there already.
    const bool told =
        report == stderr || companion::same_file(companion::identity_of_descriptor(STDOUT_FILENO),
                                                 companion::identity_of_descriptor(STDERR_FILENO));
    if (!request.record_path.empty() && !write_running_record(request, check, error))
        return refuse(run_stopped, error);

    const bool progress = !request.quiet && ::isatty(STDERR_FILENO) == 1;
    const run_outcome outcome = execute_run(request, csv_fd, progress);

    // Every output is whole or the exit status says it is not.
    bool outputs_whole = true;
    if (!request.cases_csv_path.empty() &&
        !finish_cases_csv(request, outcome.csv_error, csv, error)) {
        companion::tell(program, error);
        outputs_whole = false;
    }
    const line_span data_lines{data_before + 1, count_lines(data_path)};
    const line_span stats_lines{stats_before + 1, count_lines(stats_path)};
    if (!request.record_path.empty() &&
        !write_record(request, check, outcome, data_lines, stats_lines, error)) {
        companion::tell(program, error);
        outputs_whole = false;
    }

    // The start time and the seed are reported always: without them the run cannot be made
    // again.
    std::string text = told ? "" : seed_line + "\n";
    if (!request.quiet) {
        text += "cycle: " + describe_positions(check.segment) + ", " +
                describe_words_inside(check.segment) + "\n";
        text += companion::count_of(static_cast<std::size_t>(outcome.samples_done), "sample") +
                ": " + lines_text("data.out", data_lines) + " and " +
                lines_text("stats.out", stats_lines) + " in " + request.directory + "\n";
    }
    if (!text.empty() && !report_line(report, text)) outputs_whole = false;
    switch (outcome.end) {
        case run_end::reached_end:
            return outputs_whole ? 0 : run_stopped;
        case run_end::stopped:
            // The program's own line where it puts it, and the reason on the standard error.
            if (!csv_to_stdout) std::printf("%s\n", outcome.report.c_str());
            return refuse(run_stopped, "the run stopped: " + outcome.report +
                                           (check.run_ends ? "" : "\n" + describe_stop(check)));
        case run_end::signalled:
            std::fflush(nullptr);
            ::signal(outcome.signal_number, SIG_DFL);
            ::raise(outcome.signal_number);
            return 128 + outcome.signal_number;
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
    companion::hold_standard_streams();
    run_request request;
    std::string message;
    switch (read_options(argc, argv, request, message)) {
        case options_result::answered:
            return 0;
        case options_result::refused:
            return refuse(bad_usage, message);
        case options_result::plan:
            return print_study_plan(request.plan_path);
        case options_result::overlaps:
            return list_overlaps(request.overlap_records);
        case options_result::run:
            break;
    }
    return make_run(request);
}
