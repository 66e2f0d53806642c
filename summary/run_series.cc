#include "summary/run_series.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <utility>

#include "summary/sample_fold.h"

namespace kestrune::summary {
namespace {

// A given name wins; the default is a correlation only from two variables on, since a single
// variable has no pair.
std::string statistic_for(int variable_count, const std::string& stat) {
    if (!stat.empty()) return stat;
    return variable_count > 1 ? "r1_2" : "mean1";
}

}  // namespace

bool open_run_source(const std::string& path, run_source& source, parse_failure& failure) {
    source.path = path;
    struct stat st {};
    // A pipe or the standard input can be consumed only once, so a second parse would find nothing
    // there. A path that stat cannot resolve also takes this branch, and the attempt to open it
    // below then reports the error.
    source.in_memory = path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    if (!source.in_memory) return true;
    if (path == "-") {
        source.text.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()),
                           std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The parser gives the message of the failure to open.
        sample_table ignored;
        parse_request nothing;
        nothing.keep = kept_values::none;
        return parse_stats_file(path, nothing, ignored, failure);
    }
    source.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool parse_run(const run_source& source, const parse_request& request, sample_table& table,
               parse_failure& failure) {
    // The parser resets the table only once the file is open, so without this a failed open would
    // leave the caller the figures of an earlier parse.
    table = sample_table{};
    parse_request without_csv = request;
    without_csv.csv = nullptr;
    return source.in_memory ? parse_stats_text(source.text, without_csv, table, failure)
                            : parse_stats_file(source.path, without_csv, table, failure);
}

bool collect_run_series(const run_source& source, const std::vector<std::size_t>& runs,
                        const std::string& stat, const std::vector<double>& correlations,
                        run_series& series, parse_failure& failure, std::string& error) {
    series.rows.clear();
    // One pass folds every run on its own; a row is its statistic's moments and coverage, no
    // values are kept.
    parse_request request;
    request.keep = kept_values::none;
    request.keep_run = std::numeric_limits<std::size_t>::max();
    request.correlations = correlations;
    request.each_run = runs;
    sample_table table;
    if (!parse_run(source, request, table, failure)) return false;
    std::string name = stat;  // without one, the first run's default holds for them all
    theory_cache theories;    // like runs share their statistic's exact law
    for (std::size_t run : runs) {
        if (run < 1 || run > table.run_moments.size() || table.run_moments[run - 1].empty()) {
            error = "there is no run " + std::to_string(run);
            return false;
        }
        table.kept_run = run - 1;
        table.moments = table.run_moments[run - 1];
        const run_info& info = table.runs[table.kept_run];
        name = statistic_for(info.variable_count, name);
        const std::size_t k = find_statistic(info.variable_count, name);
        if (k == statistic_count(info.variable_count)) {
            error = "run " + std::to_string(run) + " has no statistic " + name;
            return false;
        }
        const bool fits = correlations.size() == pair_count(info.variable_count);
        if (!fits) {
            // The correlations were taken in pair order for another number of variables: what
            // was counted of the correlations' intervals is not for this run's.
            const auto means_and_sds = 2 * static_cast<std::size_t>(info.variable_count);
            for (std::size_t c = means_and_sds; c < table.moments.size(); ++c)
                table.moments[c].has_coverage = false, table.moments[c].covered = 0;
        }
        statistic_summary summary =
            summarise_statistic(table, k, fits ? correlations : std::vector<double>{}, theories);
        // A row shows its law's mean and sd: the tables of the law stay in the cache alone,
        // which keeps thousands of rows of correlations small.
        summary.theory.z = std::vector<double>();
        summary.theory.cumulative = std::vector<double>();
        summary.theory.z_density = std::vector<double>();
        series.name = summary.name;
        series.rows.push_back({run, info, std::move(summary)});
    }
    return true;
}

bool pool_runs(const run_source& source, const std::vector<std::size_t>& runs, sample_table& pooled,
               parse_failure& failure, std::string& error, const parse_request& request) {
    pooled = sample_table{};
    // A copy, because keep_run changes with each run while the caller's request is const.
    parse_request each = request;
    for (std::size_t run : runs) {
        sample_table table;
        each.keep_run = run;
        if (!parse_run(source, each, table, failure)) return false;
        const run_info& info = table.runs[table.kept_run];
        if (pooled.runs.empty()) {
            // The first run supplies the description, but its counts are set to zero because the
            // additions below include the first run too: runs of 100 and 50 samples give 0 + 100 +
            // 50 = 150. `complete` is not reset, so the && below starts from the first run's own
            // value.
            pooled.runs = {info};
            pooled.runs[0].sample_count_text = "";
            pooled.runs[0].sample_count = 0;
            pooled.runs[0].samples_found = 0;
            pooled.columns.resize(table.columns.size());
            // These start with a count of 0, which makes add_moments take over the first run's
            // moments whole, with their shift and coverage flag.
            pooled.moments.resize(table.moments.size());
        }
        run_info& all = pooled.runs[0];
        // Equal variable counts also give equal numbers of moments and columns, which the loops
        // below rely on when they index both tables with the same k.
        if (info.variable_count != all.variable_count || info.case_count != all.case_count) {
            error = "run " + std::to_string(run) + " has other variables or cases than run " +
                    std::to_string(runs.front()) + "; only like runs pool";
            return false;
        }
        all.samples_found += info.samples_found;
        all.sample_count += info.sample_count;
        // The pooled run is complete only if every run in it is.
        all.complete = all.complete && info.complete;
        for (std::size_t k = 0; k < table.moments.size(); ++k)
            add_moments(pooled.moments[k], table.moments[k]);
        // The first run's columns are taken over, not copied: one run pooled costs no more
        // than one run read.
        for (std::size_t k = 0; k < table.columns.size(); ++k) {
            // A statistic whose values are not kept is empty in each run, so it passes through
            // here and stays empty.
            if (pooled.columns[k].empty())
                pooled.columns[k] = std::move(table.columns[k]);
            else
                pooled.columns[k].insert(pooled.columns[k].end(), table.columns[k].begin(),
                                         table.columns[k].end());
        }
    }
    char text[32];
    // The text is rebuilt from the summed count, which may be fractional: 10.5 and 20 give "30.5".
    // Seven significant digits are kept, so 12345678 becomes "1.234568e+07".
    std::snprintf(text, sizeof text, "%.7g",
                  pooled.runs.empty() ? 0.0 : pooled.runs[0].sample_count);
    // With no runs asked for, the result is a table without a run, and the call still succeeds.
    if (!pooled.runs.empty()) pooled.runs[0].sample_count_text = text;
    return true;
}

}  // namespace kestrune::summary
