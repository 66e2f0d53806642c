// kestrune-summary: the sampling distributions of a run of kestrune, read from its stats.out,
// against their exact theory. Parse, compute, render; diagnostics go to the standard error as
// FILE:LINE: message, with exit status 1 for bad data and 2 for bad usage.
#include <langinfo.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "summary/population_values.h"
#include "summary/render_csv.h"
#include "summary/render_overview.h"
#include "summary/render_series.h"
#include "summary/render_svg.h"
#include "summary/render_terminal.h"
#include "summary/render_triangle.h"
#include "summary/run_series.h"
#include "summary/sample_table.h"
#include "summary/stats_parse.h"
#include "summary/summary_compute.h"

namespace {

using namespace kestrune::summary;

constexpr int bad_data = 1;
constexpr int bad_usage = 2;
const char* const program = "kestrune-summary";

struct options {
    std::string file = "stats.out";
    bool list_runs = false;
    std::size_t run = 0;
    std::string runs;                   // "all": every run side by side
    std::vector<std::size_t> run_list;  // --run K or --run 1,3,5
    bool pool = false;
    std::string corr;
    std::string answers;
    std::string stat;
    std::string svg;
    std::string csv;
    bool ascii = false;
    std::string scale = "r";
    bool qq = false;
    bool normal = false;
};

int complain(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    if (status == bad_usage) std::fprintf(stderr, "Try '%s --help'.\n", program);
    return status;
}

bool unicode_terminal() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

// Two names for the same file: the outputs must never replace the input.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool write_text(const std::string& path, const std::string& text) {
    if (path == "-") {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
               std::fflush(stdout) == 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The statistics --stat names: a group or one statistic; the default is the first correlation
// (the first mean when there is none).
bool chosen_statistics(const std::string& name, int p, std::vector<std::size_t>& chosen) {
    const std::size_t count = statistic_count(p);
    chosen.clear();
    auto take = [&](bool wanted(statistic_kind)) {
        for (std::size_t k = 0; k < count; ++k)
            if (wanted(statistic_at(p, k).kind)) chosen.push_back(k);
    };
    if (name.empty()) {
        if (count > 0)
            chosen.push_back(p > 1 ? column_of(p, {statistic_kind::correlation, 1, 2}) : 0);
        return true;
    }
    if (name == "all") {
        take([](statistic_kind) { return true; });
    } else if (name == "means") {
        take([](statistic_kind k) { return k == statistic_kind::mean; });
    } else if (name == "sds") {
        take([](statistic_kind k) { return k == statistic_kind::sd; });
    } else if (name == "correlations") {
        take([](statistic_kind k) { return k == statistic_kind::correlation; });
    } else {
        const std::size_t k = find_statistic(p, name);
        if (k == count) return false;
        chosen.push_back(k);
    }
    return true;
}

int report(const std::string& file, const parse_failure& failure) {
    const std::string where = failure.line ? file + ":" + std::to_string(failure.line) : file;
    std::fprintf(stderr, "%s: %s\n", where.c_str(), failure.message.c_str());
    return bad_data;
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
        return error.empty() ? report(o.file, failure) : complain(bad_usage, "--stat: " + error);
    if (!o.svg.empty() && !write_text(o.svg, render_series_svg(o.file, series)))
        return complain(bad_data, "cannot write " + o.svg);
    if (o.svg == "-") return 0;
    const std::string text = render_series_table(o.file, series, !o.ascii && unicode_terminal());
    return write_text("-", text) ? 0 : complain(bad_data, "cannot write the output");
}

std::string run_list_text(const std::vector<std::size_t>& runs) {
    std::string text;
    for (std::size_t r : runs)
        text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

int run_summary(const options& o) {
    sample_table table;
    parse_failure failure;
    // Several runs read the file once for each; a pipe is kept in memory for that.
    const bool several = o.runs == "all" || o.run_list.size() > 1;
    run_source source;
    if (several && !open_run_source(o.file, source, failure)) return report(o.file, failure);
    // Several runs are read one by one below: this first pass keeps only the list of runs.
    if (several ? !parse_run(source, std::numeric_limits<std::size_t>::max(), table, failure)
                : !parse_stats_file(o.file, o.run, table, failure))
        return report(o.file, failure);
    if (table.runs.empty()) {
        std::fprintf(stderr, "%s: no sample blocks: not a stats.out, or an empty one\n",
                     o.file.c_str());
        return bad_data;
    }
    if (o.list_runs) {
        const std::string text = render_run_list(o.file, table);
        return write_text("-", text) ? 0 : complain(bad_data, "cannot write the output");
    }
    if (o.run > table.runs.size())
        return complain(bad_usage, o.file + " holds " + std::to_string(table.runs.size()) +
                                       " runs; there is no run " + std::to_string(o.run));
    std::vector<std::size_t> runs = o.run_list;
    if (o.runs == "all") {
        runs.clear();
        for (std::size_t k = 1; k <= table.runs.size(); ++k)
            runs.push_back(k);
    }
    for (std::size_t k : runs) {
        if (k > table.runs.size())
            return complain(bad_usage, o.file + " holds " + std::to_string(table.runs.size()) +
                                           " runs; there is no run " + std::to_string(k));
    }
    std::string pooled;
    if (several && o.pool) {
        std::string error;
        if (!pool_runs(source, runs, table, failure, error))
            return error.empty() ? report(o.file, failure)
                                 : complain(bad_usage, "--pool: " + error);
        pooled = "runs " + run_list_text(runs) + " pooled";
    }
    // Side by side, each run checks the correlations against its own pairs.
    const bool side_by_side = several && !o.pool;
    const run_info& run = table.runs[table.kept_run];
    const std::size_t pairs = pair_count(run.variable_count);

    std::vector<double> correlations;
    std::string error;
    if (!o.corr.empty()) {
        if (!parse_correlation_list(o.corr, correlations, error))
            return complain(bad_usage, "--corr: " + error);
        if (!side_by_side && correlations.size() != pairs)
            return complain(bad_usage, "--corr gives " + std::to_string(correlations.size()) +
                                           " correlations; the run has " +
                                           std::to_string(run.variable_count) + " variables, " +
                                           std::to_string(pairs) + " correlations");
    }
    if (!o.answers.empty()) {
        if (!read_answers_correlations(o.answers, correlations, error)) {
            std::fprintf(stderr, "%s: %s\n", o.answers.c_str(), error.c_str());
            return bad_data;
        }
        if (!side_by_side && correlations.size() != pairs)
            return complain(bad_usage, o.answers + " answers " +
                                           std::to_string(correlations.size()) +
                                           " correlations; the run has " + std::to_string(pairs));
    }

    if (side_by_side) return summarise_runs(o, source, runs, correlations);

    std::vector<std::size_t> chosen;
    if (!chosen_statistics(o.stat, run.variable_count, chosen))
        return complain(bad_usage, "--stat " + o.stat +
                                       ": not all, means, sds, correlations or the name of a "
                                       "statistic of the run (mean1, sd1, r1_2, ...)");

    if (o.svg == "-" && o.csv == "-")
        return complain(bad_usage, "--svg - and --csv - would both write the standard output");
    for (const std::string* out : {&o.svg, &o.csv}) {
        if (!out->empty() && *out != "-" && same_file(*out, o.file))
            return complain(bad_usage, *out + " is the input file; it is never written");
    }

    summary_request request;
    request.chosen = chosen;
    // The correlations of many variables get their overview in the terminal: every fit test.
    request.every_fit = o.stat == "correlations" && chosen.size() >= 6;
    request.every_figure = !o.svg.empty() || request.every_fit;
    request.fisher_z = o.scale == "z";
    request.quantiles = o.qq;
    request.normal = o.normal;
    summary_result result = compute_summary(table, correlations, request);
    result.pooled = pooled;

    if (!o.csv.empty()) {
        // Streamed: the rows of a large run would otherwise double its memory.
        bool written = false;
        if (o.csv == "-") {
            render_csv(table, std::cout);
            written = static_cast<bool>(std::cout.flush());
        } else {
            std::ofstream out(o.csv, std::ios::binary | std::ios::trunc);
            render_csv(table, out);
            out.close();
            written = static_cast<bool>(out);
        }
        if (!written) return complain(bad_data, "cannot write " + o.csv);
    }
    const std::string title = figure_title(o.file, table, result);
    if (!o.svg.empty() &&
        !write_text(o.svg, triangle_fits(result) ? render_triangle_svg(title, result)
                                                 : render_svg(title, run, result)))
        return complain(bad_data, "cannot write " + o.svg);
    if (o.csv == "-" || o.svg == "-") return 0;

    const bool unicode = !o.ascii && unicode_terminal();
    std::string text = render_summary_table(o.file, table, result, unicode);
    if (request.every_fit && overview_fits(result)) {
        text += render_correlation_overview(result);
    } else if (!result.figures.empty()) {
        const statistic_figure& figure = result.figures.front();
        text += render_histogram(result.statistics[figure.column], figure, unicode);
    }
    return write_text("-", text) ? 0 : complain(bad_data, "cannot write the output");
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
    options o;
    CLI::App app{
        "Summarises the samples of a kestrune run in stats.out: the observed sampling "
        "distribution of every mean, standard deviation and correlation against its exact "
        "theory.",
        program};
    app.set_version_flag("--version", std::string(program) + " " + kestrune::program_version);
    app.add_option("file", o.file,
                   "the stats.out to read (default: stats.out here; - for the standard input)");
    app.add_flag("--runs", o.list_runs,
                 "list the runs in the file and stop; --runs all: one statistic of every run "
                 "side by side");
    app.add_option("--run", o.run_list,
                   "summarise run K (default: the last run); K,L,...: those runs side by side")
        ->delimiter(',')
        ->check(CLI::PositiveNumber);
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
    try {
        const std::vector<const char*> args = without_runs_all(argc, argv, o);
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::Success& e) {  // --help or --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return complain(bad_usage, e.what());
    }
    if (o.run_list.size() == 1) o.run = o.run_list.front();
    try {
        return run_summary(o);
    } catch (const std::exception& e) {
        return complain(bad_data, std::string("cannot compute the summary: ") + e.what());
    }
}
