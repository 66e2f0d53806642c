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

constexpr int run_stopped = 1;
constexpr int bad_usage = 2;
const char* const program = "kestrune-run";

int refuse(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    if (status == bad_usage) std::fprintf(stderr, "Try '%s --help'.\n", program);
    return status;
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

std::string lines_text(const char* name, const line_span& span) {
    if (span.last < span.first) return std::string(name) + " unchanged";
    return std::string(name) + " lines " + std::to_string(span.first) + "-" +
           std::to_string(span.last);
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
    std::error_code error;
    std::filesystem::create_directories(request.directory, error);
    if (error) return refuse(bad_usage, "--dir " + request.directory + ": " + error.message());
    const std::string data_path = request.directory + "/data.out";
    const std::string stats_path = request.directory + "/stats.out";
    const long long data_before = count_lines(data_path);
    const long long stats_before = count_lines(stats_path);

    const bool csv_to_stdout = request.cases_csv_path == "-";
    std::FILE* report = csv_to_stdout ? stderr : stdout;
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
    choose_case_columns(request);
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
    const line_span data_lines{data_before + 1, count_lines(data_path)};
    const line_span stats_lines{stats_before + 1, count_lines(stats_path)};
    if (!request.record_path.empty() &&
        !write_whole_file(request.record_path,
                          render_record(request, check, outcome, data_lines, stats_lines))) {
        std::fprintf(stderr, "%s: the record %s could not be written\n", program,
                     request.record_path.c_str());
    }

    const std::string seed_line = "start time " + format_start_time(request.start_hundredths) +
                                  ", seed " + std::to_string(request.seed);
    // The start time and the seed are reported always: without them the run cannot be made
    // again.
    std::fprintf(report, "%s\n", seed_line.c_str());
    if (!request.quiet) {
        std::fprintf(report, "cycle: %s, %s\n", describe_positions(check.segment).c_str(),
                     describe_words_inside(check.segment).c_str());
        std::fprintf(report, "%s: %s and %s in %s\n",
                     plural(outcome.samples_done, "sample", "samples").c_str(),
                     lines_text("data.out", data_lines).c_str(),
                     lines_text("stats.out", stats_lines).c_str(), request.directory.c_str());
    }
    switch (outcome.end) {
        case run_end::reached_end:
            return 0;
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
