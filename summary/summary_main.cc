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
#include <string>
#include <vector>

#include "kestrune_version.h"
#include "summary/output_file.h"
#include "summary/population_values.h"
#include "summary/render_csv.h"
#include "summary/render_svg.h"
#include "summary/render_terminal.h"
#include "summary/sample_table.h"
#include "summary/statistic_choice.h"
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
    std::string run_text;  // --run as given
    std::size_t run = 0;
    std::string corr;
    std::string answers;
    std::string stat;
    std::string svg;
    std::string csv;
    bool ascii = false;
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

// "1 correlation", "2 correlations".
std::string count_of(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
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

// One output and the name it is given by in a message.
struct named_output {
    std::string what;  // "--csv out.csv", "the standard output"
    file_identity file;
};

// No output may be the input (a name, a link or a redirected standard input for "-"), nor
// another output: each would be replaced while it is read or written. Character devices such
// as /dev/null and terminals are written in place and may be shared.
bool check_outputs(const options& o, std::string& error) {
    const file_identity input =
        o.file == "-" ? identity_of_descriptor(STDIN_FILENO) : identity_of_path(o.file);
    std::vector<named_output> outputs;
    for (const auto& [option, path] : {std::pair{"--csv ", &o.csv}, std::pair{"--svg ", &o.svg}}) {
        if (!path->empty() && *path != "-")
            outputs.push_back({option + *path, identity_of_path(*path)});
    }
    outputs.push_back({"the standard output", identity_of_descriptor(STDOUT_FILENO)});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const named_output& out = outputs[i];
        if (out.file.character_device) continue;
        if (same_file(out.file, input)) {
            error = out.what + " is the input file " + o.file + "; it is never written";
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(out.file, outputs[j].file)) {
                error = outputs[j].what + " and " + out.what + " are the same file";
                return false;
            }
        }
    }
    return true;
}

// A data error: the program's name, then FILE:LINE: what is wrong.
int complain_about(const std::string& file, std::size_t line, const std::string& message) {
    const std::string where = line ? file + ":" + std::to_string(line) : file;
    return complain(bad_data, where + ": " + message);
}

void warn_about(const std::string& file, std::size_t line, const std::string& message) {
    std::fprintf(stderr, "%s: %s:%zu: warning: %s\n", program, file.c_str(), line, message.c_str());
}

// What the reader had to decide: a last block left out, runs told apart by their shapes.
void warn_of_reading(const std::string& file, const sample_table& table) {
    if (table.unfinished_line)
        warn_about(file, table.unfinished_line,
                   "the last block is not finished (a run still writing the file?): it is left "
                   "out");
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const run_info& run = table.runs[i];
        if (run.interleaved)
            warn_about(file, run.first_line,
                       "run " + std::to_string(i + 1) +
                           " was written at the same time as another run; its blocks are told "
                           "apart by their count, variables, cases and sample numbers");
    }
}

int run_summary(const options& o) {
    std::string error;
    if (!check_outputs(o, error)) return complain(bad_usage, error);
    if (o.svg == "-" && o.csv == "-")
        return complain(bad_usage, "--svg - and --csv - would both write the standard output");

    // The population values are known before the file is read, so that the intervals of every
    // sample are counted in the one pass over it.
    std::vector<double> correlations;
    if (!o.corr.empty() && !parse_correlation_list(o.corr, correlations, error))
        return complain(bad_usage, "--corr: " + error);
    if (!o.answers.empty()) {
        if (!read_answers_correlations(o.answers, correlations, error))
            return complain_about(o.answers, 0, error);
    }

    parse_request request;
    request.keep_run = o.run;
    request.correlations = correlations;
    request.stat = o.stat;
    // A CSV file is written as the file is read; the standard output, a device or a FIFO
    // cannot be begun again when a later run turns out to be the last, and keeps the values.
    output_file csv;
    bool csv_as_read = false;
    if (!o.csv.empty() && o.csv != "-") {
        if (!begin_output(csv, o.csv, error)) return complain(bad_data, error);
        csv_as_read = output_restarts(csv);
        if (csv_as_read) request.csv = &csv;
    }
    // Only the values that a histogram, the test or the CSV needs are kept; every other
    // statistic is summed as it is read.
    request.keep = !o.csv.empty() && !csv_as_read ? kept_values::all
                   : o.list_runs                  ? kept_values::none
                   : !o.svg.empty()               ? kept_values::chosen
                                                  : kept_values::first_chosen;
    sample_table table;
    parse_failure failure;
    if (!parse_stats_file(o.file, request, table, failure))
        return complain_about(o.file, failure.line, failure.message);
    warn_of_reading(o.file, table);
    if (table.runs.empty())
        return complain_about(o.file, 0,
                              table.unfinished_line
                                  ? "no whole sample block yet"
                                  : "no sample blocks: not a stats.out, or an empty one");
    if (o.list_runs) {
        const std::string text = render_run_list(o.file, table);
        return write_standard_output(text) ? 0 : complain(bad_data, "cannot write the output");
    }
    if (o.run > table.runs.size())
        return complain(bad_usage, o.file + " holds " + count_of(table.runs.size(), "run") +
                                       "; there is no run " + std::to_string(o.run));
    const run_info& run = table.runs[table.kept_run];
    const std::size_t pairs =
        statistic_count(run.variable_count) - 2 * static_cast<std::size_t>(run.variable_count);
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

    std::vector<std::size_t> chosen;
    if (!choose_statistics(o.stat, run.variable_count, chosen))
        return complain(bad_usage, "--stat " + o.stat +
                                       ": not all, means, sds, correlations or the name of a "
                                       "statistic of the run (mean1, sd1, r1_2, ...)");

    const std::vector<statistic_summary> statistics = summarise_statistics(table, correlations);

    if (!o.csv.empty()) {
        // Streamed: the rows of a large run would otherwise double its memory.
        if (o.csv == "-") {
            render_csv(table, std::cout);
            if (!std::cout.flush()) return complain(bad_data, "cannot write the output");
        } else {
            if (!csv_as_read) render_csv(table, csv.stream);
            if (!finish_output(csv, error)) return complain(bad_data, error);
        }
    }
    if (!o.svg.empty()) {
        std::vector<svg_panel> panels;
        for (std::size_t k : chosen)
            panels.push_back({&statistics[k], make_histogram(table.columns[k], statistics[k])});
        const std::string figure = render_svg(run, panels);
        if (o.svg == "-" ? !write_standard_output(figure) : !write_output(o.svg, figure, error))
            return complain(bad_data, o.svg == "-" ? "cannot write the output" : error);
    }
    if (o.csv == "-" || o.svg == "-") return 0;

    std::string text = render_summary_table(o.file, table, statistics);
    if (!chosen.empty()) {
        const std::size_t k = chosen.front();
        const statistic_summary& s = statistics[k];
        const histogram h = make_histogram(table.columns[k], s);
        fit_test fit;
        if (s.has_theory) fit = kolmogorov_smirnov(table.columns[k], s.theory);
        text +=
            render_histogram(s, h, s.has_theory ? &fit : nullptr, !o.ascii && unicode_terminal());
    }
    return write_standard_output(text) ? 0 : complain(bad_data, "cannot write the output");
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
    app.add_flag("--runs", o.list_runs, "list the runs in the file and stop");
    app.add_option("--run", o.run_text, "summarise run K (default: the last run)");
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
    app.add_flag("--ascii", o.ascii, "draw the histogram in ASCII even on a UTF-8 terminal");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help or --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return complain(bad_usage, e.what());
    }
    if (!o.run_text.empty() && !read_run_number(o.run_text, o.run))
        return complain(bad_usage,
                        "--run " + o.run_text + ": not a run number (runs are numbered from 1)");
    try {
        return run_summary(o);
    } catch (const std::exception& e) {
        return complain(bad_data, std::string("cannot compute the summary: ") + e.what());
    }
}
