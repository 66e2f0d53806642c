// kestrune-summary: the sampling distributions of a run of kestrune, read from its stats.out,
// against their exact theory. Parse, compute, render; diagnostics go to the standard error as
// FILE:LINE: message, with exit status 1 for bad data and 2 for bad usage.
#include <langinfo.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "companion/answers_input.h"
#include "companion/command_line.h"
#include "companion/correlation_list.h"
#include "companion/output_file.h"
#include "companion/same_file.h"
#include "kestrune_version.h"
#include "summary/argument_slips.h"
#include "summary/lesson_page.h"
#include "summary/render_csv.h"
#include "summary/render_overview.h"
#include "summary/render_series.h"
#include "summary/render_svg.h"
#include "summary/render_terminal.h"
#include "summary/render_triangle.h"
#include "summary/run_series.h"
#include "summary/sample_table.h"
#include "summary/statistic_choice.h"
#include "summary/stats_parse.h"
#include "summary/summary_compute.h"

namespace {

using namespace kestrune::summary;
using namespace kestrune::companion;

constexpr int bad_data = exit_failed;
constexpr int bad_usage = exit_bad_usage;
const char* const program = "kestrune-summary";

struct options {
    std::string file = "stats.out";
    bool list_runs = false;
    std::string run_text;  // --run as given
    std::size_t run = 0;
    std::string runs;                   // "all": every run side by side
    std::vector<std::size_t> run_list;  // --run K or --run 1,3,5
    bool pool = false;
    std::string corr;
    std::string answers;
    std::string stat;
    std::string svg;
    std::string csv;
    std::string html;  // the lesson page
    bool ascii = false;
    std::string scale = "r";
    bool qq = false;
    bool normal = false;
};

int complain(int status, const std::string& message) {
    return refuse(program, status, message);
}

bool unicode_terminal() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

bool write_standard_output(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// A run number from 1 on, in decimal digits.
bool read_run_number(const std::string& text, std::size_t& run) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    run = std::stoul(text);
    return run >= 1;
}

// "--run 3" or "--run 1,3,5": the numbers in the order given.
bool read_run_list(const std::string& text, std::vector<std::size_t>& runs) {
    runs.clear();
    for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        std::size_t run = 0;
        if (!read_run_number(text.substr(from, comma == text.npos ? comma : comma - from), run))
            return false;
        runs.push_back(run);
        if (comma == text.npos) return true;
        from = comma + 1;
    }
}

// No output may be the input (a name, a link or a redirected standard input for "-"), nor
// another output: each would be replaced while it is read or written.
bool check_outputs(const options& o, std::string& error) {
    const std::vector<named_file> input = {
        {"the input file " + o.file,
         o.file == "-" ? identity_of_descriptor(STDIN_FILENO) : identity_of_path(o.file)}};
    std::vector<named_file> outputs;
    for (const auto& [option, path] : {std::pair{"--csv ", &o.csv}, std::pair{"--svg ", &o.svg},
                                       std::pair{"--html ", &o.html}}) {
        if (!path->empty() && *path != "-")
            outputs.push_back({option + *path, identity_of_path(*path)});
    }
    outputs.push_back({"the standard output", identity_of_descriptor(STDOUT_FILENO)});
    error = shared_file_problem(input, outputs);
    return error.empty();
}

// A data error: the program's name, then FILE:LINE: what is wrong.
int complain_about(const std::string& file, std::size_t line, const std::string& message) {
    const std::string where = line ? file + ":" + std::to_string(line) : file;
    return complain(bad_data, where + ": " + message);
}

void warn_about(const std::string& file, std::size_t line, const std::string& message) {
    tell(program, file + ":" + std::to_string(line) + ": warning: " + message);
}

// What the reader had to decide: a last block left out, runs told apart by their shapes.
void warn_of_reading(const std::string& file, const sample_table& table) {
    if (table.unfinished_line)
        warn_about(file, table.unfinished_line,
                   "the last block is not finished (a run still writing the file?): it is left "
                   "out");
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const run_info& run = table.runs[i];
        if (run.pooled_runs > 1)
            warn_about(file, run.first_line,
                       "run " + std::to_string(i + 1) + " is " + count_of(run.pooled_runs, "run") +
                           " written at the same time with the same count, variables and cases, "
                           "whose blocks cannot be told apart: their samples are pooled");
        else if (run.interleaved)
            warn_about(file, run.first_line,
                       "run " + std::to_string(i + 1) +
                           " was written at the same time as another run; its blocks are told "
                           "apart by their count, variables, cases and sample numbers");
    }
}

// One statistic of several runs, a row per run, and its figure against n.
int summarise_runs(const options& o, const run_source& source, const std::vector<std::size_t>& runs,
                   const std::vector<double>& correlations) {
    if (o.stat == "all" || o.stat == "means" || o.stat == "sds" || o.stat == "correlations")
        return complain(bad_usage, "several runs side by side take one statistic: --stat NAME");
    run_series series;
    parse_failure failure;
    std::string error;
    if (!collect_run_series(source, runs, o.stat, correlations, series, failure, error))
        return error.empty() ? complain_about(o.file, failure.line, failure.message)
                             : complain(bad_usage, "--stat: " + error);
    if (!o.svg.empty()) {
        const std::string figure = render_series_svg(o.file, series);
        if (o.svg == "-")
            return write_standard_output(figure) ? 0
                                                 : complain(bad_data, "cannot write the output");
        if (!write_output(o.svg, figure, error)) return complain(bad_data, error);
    }
    const std::string text = render_series_table(o.file, series, !o.ascii && unicode_terminal());
    return write_standard_output(text) ? 0 : complain(bad_data, "cannot write the output");
}

std::string run_list_text(const std::vector<std::size_t>& runs) {
    std::string text;
    for (std::size_t r : runs)
        text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

// What a step returns when the summary goes on: any other value is the exit status.
constexpr int carry_on = -1;

// The outputs checked, and the population values known before the file is read, so that the
// intervals of every sample are counted in the one pass over it.
int check_request(const options& o, std::vector<double>& correlations) {
    std::string error;
    if (!check_outputs(o, error)) return complain(bad_usage, error);
    if (o.svg == "-" && o.csv == "-")
        return complain(bad_usage, "--svg - and --csv - would both write the standard output");
    // Each value the single that the program stores for it, as its theory's population.
    std::vector<float> singles;
    if (!o.corr.empty() && !read_correlation_values(o.corr, singles, error))
        return complain(bad_usage, "--corr " + error);
    if (!o.answers.empty()) {
        kestrune::dialogue_answers answers{};
        if (!read_answers_input(o.answers, answers, error))
            return complain_about(o.answers, 0, error);
        singles.assign(answers.correlations, answers.correlations + answers.pair_count);
    }
    correlations.assign(singles.begin(), singles.end());
    return carry_on;
}

// The file as read for the summary: its runs, and the one run's statistics unless several runs
// are to be read one by one.
struct reading {
    bool several = false;       // --runs all or --run K,L,...
    bool side_by_side = false;  // several, not pooled
    parse_request request;
    output_file csv;
    bool csv_as_read = false;  // the CSV is written while the file is read
    sample_table table;
    run_source source;
};

int read_file(const options& o, const std::vector<double>& correlations, reading& r) {
    std::string error;
    // Several runs: the file is read for the list of runs, then once more for them all; a pipe
    // is kept in memory for that.
    r.several = o.runs == "all" || o.run_list.size() > 1;
    r.side_by_side = r.several && !o.pool;
    if (r.side_by_side && !o.csv.empty())
        return complain(bad_usage,
                        "several runs side by side write no CSV: --csv takes one run, or --pool");
    if (r.side_by_side && o.html.empty() && (o.scale == "z" || o.normal || o.qq))
        return complain(bad_usage,
                        "several runs side by side draw no histogram: --scale z, --normal and "
                        "--qq take one run, or --pool");

    parse_request& request = r.request;
    request.keep_run = o.run;
    request.correlations = correlations;
    request.stat = o.stat;
    // A CSV file of one run is written as the file is read; the standard output, a device or a
    // FIFO cannot be begun again when a later run turns out to be the last, and keeps the
    // values, as pooled runs do.
    if (!o.csv.empty() && o.csv != "-") {
        if (!begin_output(r.csv, o.csv, error)) return complain(bad_data, error);
        r.csv_as_read = !r.several && output_restarts(r.csv);
        if (r.csv_as_read) request.csv = &r.csv;
    }
    // Only the values that a histogram, a test or the CSV needs are kept; every other
    // statistic is summed as it is read. Every correlation of many variables may get its test
    // in the overview.
    request.keep = !o.csv.empty() && !r.csv_as_read             ? kept_values::all
                   : o.list_runs || r.side_by_side              ? kept_values::none
                   : !o.svg.empty() || o.stat == "correlations" ? kept_values::chosen
                                                                : kept_values::first_chosen;
    parse_failure failure;
    if (r.several || !o.html.empty()) {
        // This first pass keeps only the list of runs; the runs are read below.
        parse_request listing;
        listing.keep_run = std::numeric_limits<std::size_t>::max();
        listing.keep = kept_values::none;
        if (!open_run_source(o.file, r.source, failure) ||
            !parse_run(r.source, listing, r.table, failure))
            return complain_about(o.file, failure.line, failure.message);
    } else if (!parse_stats_file(o.file, request, r.table, failure)) {
        return complain_about(o.file, failure.line, failure.message);
    }
    warn_of_reading(o.file, r.table);
    if (r.table.runs.empty())
        return complain_about(o.file, 0,
                              r.table.unfinished_line
                                  ? "no whole sample block yet"
                                  : "no sample blocks: not a stats.out, or an empty one");
    return carry_on;
}

// The runs asked for, each in the file; pooled into the table when --pool says so.
int choose_runs(const options& o, reading& r, std::vector<std::size_t>& runs, std::string& pooled) {
    runs = o.run_list;
    if (o.runs == "all") {
        runs.clear();
        for (std::size_t k = 1; k <= r.table.runs.size(); ++k)
            runs.push_back(k);
    }
    if (!r.several) runs = {o.run};
    for (std::size_t k : runs) {
        if (k > r.table.runs.size())
            return complain(bad_usage, o.file + " holds " + count_of(r.table.runs.size(), "run") +
                                           "; there is no run " + std::to_string(k));
    }
    if (r.several && o.pool) {
        parse_failure failure;
        std::string error;
        if (!pool_runs(r.source, runs, r.table, failure, error, r.request))
            return error.empty() ? complain_about(o.file, failure.line, failure.message)
                                 : complain(bad_usage, "--pool: " + error);
        pooled = "runs " + run_list_text(runs) + " pooled";
    }
    return carry_on;
}

// As many population correlations as the run has pairs; side by side, each run checks them
// against its own pairs.
int check_correlation_count(const options& o, const run_info& run,
                            const std::vector<double>& correlations) {
    const std::size_t pairs = pair_count(run.variable_count);
    const std::string run_has = "the run has " + count_of(pairs, "correlation");
    if (!o.corr.empty() && correlations.size() != pairs)
        return complain(bad_usage,
                        "--corr gives " + count_of(correlations.size(), "correlation") +
                            "; the run has " +
                            count_of(static_cast<std::size_t>(run.variable_count), "variable") +
                            ", " + count_of(pairs, "correlation"));
    if (!o.answers.empty() && correlations.size() != pairs)
        return complain(bad_usage, o.answers + " answers " +
                                       count_of(correlations.size(), "correlation") + "; " +
                                       run_has);
    return carry_on;
}

// The summary of the one (or pooled) run: the CSV, the figure, the table on the standard output.
int summarise_run(const options& o, reading& r, const std::vector<double>& correlations,
                  const std::string& pooled) {
    const sample_table& table = r.table;
    const run_info& run = table.runs[table.kept_run];
    std::vector<std::size_t> chosen;
    if (!choose_statistics(o.stat, run.variable_count, chosen))
        return complain(bad_usage, "--stat " + o.stat +
                                       ": not all, means, sds, correlations or the name of a "
                                       "statistic of the run (mean1, sd1, r1_2, ...)");

    summary_request wanted;
    wanted.chosen = chosen;
    // The correlations of many variables get their overview in the terminal: every fit test.
    wanted.every_fit = o.stat == "correlations" && chosen.size() >= 6;
    wanted.every_figure = !o.svg.empty() || wanted.every_fit;
    wanted.fisher_z = o.scale == "z";
    wanted.quantiles = o.qq;
    wanted.normal = o.normal;
    summary_result result = compute_summary(table, correlations, wanted);
    result.pooled = pooled;

    std::string error;
    if (!o.csv.empty()) {
        // Streamed: the rows of a large run would otherwise double its memory.
        if (o.csv == "-") {
            render_csv(table, std::cout);
            if (!std::cout.flush()) return complain(bad_data, "cannot write the output");
        } else {
            if (!r.csv_as_read) render_csv(table, r.csv.stream);
            if (!finish_output(r.csv, error)) return complain(bad_data, error);
        }
    }
    if (!o.svg.empty()) {
        const std::string title = figure_title(o.file, table, result);
        const std::string figure = triangle_fits(result) ? render_triangle_svg(title, result)
                                                         : render_svg(title, run, result);
        if (o.svg == "-" ? !write_standard_output(figure) : !write_output(o.svg, figure, error))
            return complain(bad_data, o.svg == "-" ? "cannot write the output" : error);
    }
    if (o.csv == "-" || o.svg == "-") return 0;

    const bool unicode = !o.ascii && unicode_terminal();
    // The overview of many correlations holds one screen: it comes before the long table.
    const bool overview = wanted.every_fit && overview_fits(result);
    std::string text = render_summary_table(o.file, table, result, unicode,
                                            overview ? render_correlation_overview(result) : "");
    if (!overview && !result.figures.empty()) {
        const statistic_figure& figure = result.figures.front();
        text += render_histogram(result.statistics[figure.column], figure, unicode);
    }
    return write_standard_output(text) ? 0 : complain(bad_data, "cannot write the output");
}

// The lesson page of the runs, alone: it is the whole of its output.
int write_page(const options& o, const reading& r, const std::vector<std::size_t>& runs,
               const std::vector<double>& correlations) {
    if (o.pool || !o.svg.empty() || !o.csv.empty())
        return complain(bad_usage, "--html writes the page alone: no --pool, --svg or --csv");
    const std::size_t first = runs.front() ? runs.front() : r.table.runs.size();
    if (!r.several)
        if (const int status = check_correlation_count(o, r.table.runs[first - 1], correlations);
            status != carry_on)
            return status;
    const lesson_request request{o.file, o.html, runs, correlations, o.stat, o.scale == "z"};
    parse_failure failure;
    std::string error;
    switch (write_lesson_page(r.source, r.table.runs, request, failure, error)) {
        case lesson_outcome::written:
            return 0;
        case lesson_outcome::bad_usage:
            return complain(bad_usage, error);
        case lesson_outcome::bad_data:
            break;
    }
    return error.empty() ? complain_about(o.file, failure.line, failure.message)
                         : complain(bad_data, error);
}

int run_summary(const options& o) {
    std::vector<double> correlations;
    if (const int status = check_request(o, correlations); status != carry_on) return status;
    reading r;
    if (const int status = read_file(o, correlations, r); status != carry_on) return status;
    if (o.list_runs) {
        const std::string text = render_run_list(o.file, r.table);
        return write_standard_output(text) ? 0 : complain(bad_data, "cannot write the output");
    }
    std::vector<std::size_t> runs;
    std::string pooled;
    if (const int status = choose_runs(o, r, runs, pooled); status != carry_on) return status;
    if (!o.html.empty()) return write_page(o, r, runs, correlations);
    if (r.side_by_side) return summarise_runs(o, r.source, runs, correlations);
    const run_info& run = r.table.runs[r.table.kept_run];
    if (const int status = check_correlation_count(o, run, correlations); status != carry_on)
        return status;
    return summarise_run(o, r, correlations, pooled);
}

// "--runs all" (or "--runs=all") asks for every run side by side and "--runs" alone for the
// list of runs: as an option with an optional value, --runs would take the file name that
// follows it for that value. The arguments without the first form.
std::vector<const char*> without_runs_all(int argc, char** argv, options& o) {
    std::vector<const char*> args(argv, argv + argc);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string arg = args[i];
        const bool next =
            arg == "--runs" && i + 1 < args.size() && std::string(args[i + 1]) == "all";
        if (arg == "--") break;
        if (next || arg == "--runs=all") {
            o.runs = "all";
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + (next ? 2 : 1)));
            break;
        }
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_streams();
    options o;
    CLI::App app{
        "Summarises the samples of a kestrune run in stats.out: the observed sampling\n"
        "distribution of every mean, standard deviation and correlation against its exact\n"
        "theory. kestrune makes the run; kestrune-run makes one from options.",
        program};
    app.set_version_flag("-V,--version", std::string(program) + " " + kestrune::program_version);
    app.add_option("file", o.file,
                   "the stats.out to read (default: stats.out here; - for the standard input)");
    app.add_flag("--runs", o.list_runs,
                 "list the runs in the file and stop; --runs all: one statistic of every run "
                 "side by side");
    app.add_option("--run", o.run_text,
                   "summarise run K (default: the last run); K,L,...: those runs side by side");
    app.add_flag("--pool", o.pool,
                 "with --runs all or --run K,L,...: the samples of those runs as one "
                 "(their variables and cases must agree)");
    auto* corr = app.add_option("--corr", o.corr,
                                "population correlations r12,r13,... in the dialogue's order");
    app.add_option("--answers", o.answers,
                   "take the population correlations from a scripted-input file")
        ->excludes(corr);
    app.add_option("--stat", o.stat,
                   "all, means, sds, correlations or one name (mean1, sd2, r1_2); "
                   "default: the first correlation");
    app.add_option("--svg", o.svg, "write a figure of the chosen statistics as SVG");
    app.add_option("--csv", o.csv, "write one row per sample as CSV ('-': standard output)");
    app.add_option("--html", o.html,
                   "write the lesson page of the runs: one HTML file for a browser, offline");
    app.add_option("--scale", o.scale,
                   "r: correlations on their own scale (the default); z: on Fisher's "
                   "z = atanh(r), with the exact law carried over and N(atanh rho, 1/(n - 3))")
        ->check(CLI::IsMember({"r", "z"}));
    app.add_flag("--normal", o.normal,
                 "beside the exact law, the counts (a dotted curve in the figure) of the normal "
                 "law with the exact mean and sd");
    app.add_flag("--qq", o.qq,
                 "with --svg: a QQ plot of each chosen statistic against its exact quantiles "
                 "in place of its histogram");
    app.add_flag("--ascii", o.ascii, "draw the histogram in ASCII even on a UTF-8 terminal");
    const std::string slip = find_argument_slip({argv, argv + argc});
    if (!slip.empty()) return complain(bad_usage, slip);
    try {
        const std::vector<const char*> args = without_runs_all(argc, argv, o);
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::Success& e) {  // --help or --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return complain(bad_usage, e.what());
    }
    if (!o.run_text.empty() && !read_run_list(o.run_text, o.run_list))
        return complain(bad_usage,
                        "--run " + o.run_text + ": not a run number (runs are numbered from 1)");
    if (o.run_list.size() == 1) o.run = o.run_list.front();
    try {
        return run_summary(o);
    } catch (const std::exception& e) {
        return complain(bad_data, std::string("cannot compute the summary: ") + e.what());
    }
}
