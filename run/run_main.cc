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

#include "companion/child_run.h"
#include "companion/command_line.h"
#include "companion/output_file.h"
#include "companion/same_file.h"
#include "run/case_columns.h"
#include "run/cases_csv.h"
#include "run/cycle_segment.h"
#include "run/generator_options.h"
#include "run/overlaps.h"
#include "run/philox_study.h"
#include "run/run_check.h"
#include "run/run_execute.h"
#include "run/run_options.h"
#include "run/run_record.h"
#include "run/start_time.h"
#include "run/study_plan.h"
#include "services/signals.h"

namespace {

using namespace kestrune::run;
namespace companion = kestrune::companion;

constexpr int run_stopped = companion::exit_failed;
constexpr int bad_usage = companion::exit_bad_usage;
const char* const program = "kestrune-run";

int refuse(int status, const std::string& message) {
    return companion::refuse(program, status, message);
}

// A report line on a standard stream; false when it cannot be written (a full device, a closed
// stream), which the exit status then tells.
// It goes out through the program's own write: once an ending signal has come, an output that
// takes nothing holds the end back for a moment only.
bool report_line(std::FILE* stream, const std::string& text) {
    errno = 0;
    std::fflush(stream);
    if (kestrune::write_all(::fileno(stream), text.data(), text.size()) == text.size()) return true;
    companion::tell(program,
                    std::string("cannot write the report: ") + std::strerror(errno ? errno : EIO));
    return false;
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
    // From here on a signal that ends the run lets the outputs be finished first.
    companion::keep_ending_signals();
    std::error_code made;
    std::filesystem::create_directories(request.directory, made);
    if (made) return refuse(bad_usage, "--dir " + request.directory + ": " + made.message());
    const bool csv_to_stdout = request.cases_csv_path == "-";
    std::FILE* report = csv_to_stdout ? stderr : stdout;
    std::string error;
    companion::output_file csv;
    int csv_fd = -1;
    choose_case_columns(request);
    if (!request.cases_csv_path.empty() && !begin_cases_csv(request, csv, csv_fd, error))
        return refuse(run_stopped, error);
    // Known before the first sample, so that a run killed on its way can still be made again.
    const std::string seed_line = request.generator == generator_kind::philox
                                      ? philox_run_name(request)
                                      : "start time " +
                                            format_start_time(request.start_hundredths) +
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
    if (!request.record_path.empty() && !write_record(request, check, outcome, error)) {
        companion::tell(program, error);
        outputs_whole = false;
    }

    // The start time and the seed are reported always: without them the run cannot be made
    // again.
    std::string text = told ? "" : seed_line + "\n";
    if (!request.quiet) {
        if (request.generator == generator_kind::philox) {
            text += "stream: " + describe_stream_draws(check.segment) + "\n";
        } else {
            text += "cycle: " + describe_positions(check.segment) + ", " +
                    describe_words_inside(check.segment) + "\n";
        }
        text += companion::count_of(static_cast<std::size_t>(outcome.samples_done), "sample") +
                ": " + companion::count_of(static_cast<std::size_t>(outcome.data_lines), "line") +
                " appended to data.out and " + std::to_string(outcome.stats_lines) +
                " to stats.out in " + request.directory + "\n";
    }
    if (!text.empty() && !report_line(report, text)) outputs_whole = false;
    // A signal that came after the run's end still ends the process, once the outputs are
    // written.
    if (outcome.end != run_end::signalled && companion::received_signal() != 0)
        kestrune::end_by_signal(companion::received_signal());
    switch (outcome.end) {
        case run_end::reached_end:
            return outputs_whole ? 0 : run_stopped;
        case run_end::stopped:
            // The program's own line where it puts it, and the reason on the standard error.
            if (!csv_to_stdout) report_line(stdout, outcome.report + "\n");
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
    companion::hold_standard_streams();
    run_request request;
    std::string message;
    switch (read_options(argc, argv, request, message)) {
        case options_result::answered:
            return 0;
        case options_result::refused:
            return refuse(bad_usage, message);
        case options_result::plan:
            return print_study_plan(request);
        case options_result::overlaps:
            return list_overlaps(request.overlap_records);
        case options_result::run:
            break;
    }
    const int status = make_run(request);
    // A signal kept while a refusal was being written ends the process all the same.
    if (companion::received_signal() != 0) kestrune::end_by_signal(companion::received_signal());
    return status;
}
