/*
 * Turns a request into an output page: for a requested run it parses the samples into a table,
 * reduces that table to a lesson_run and lets the table go before the next. The series come after
 * the loop because they compare the finished runs. Rendering and output follow last, so a parse
 * failure or a bad statistic name returns before anything is written.
 */
#include "summary/lesson_page.h"

#include <cstdio>

#include "companion/output_file.h"
#include "summary/lesson_data.h"
#include "summary/render_lesson.h"
#include "summary/statistic_choice.h"

namespace kestrune::summary {

lesson_outcome write_lesson_page(const run_source& source, const std::vector<run_info>& runs,
                                 const lesson_request& request, parse_failure& failure,
                                 std::string& error) {
    lesson page;
    page.file = request.file;
    page.fisher_z = request.fisher_z;
    for (std::size_t run : request.runs) {
        // The loop variable is a copy, so the request keeps its 0. The replacement must precede
        // the lookup below: with three runs, 0 becomes 3 and reads runs[2].
        if (run == 0) run = runs.size();
        // The correlations were given in pair order: a run with another number of pairs has
        // them unknown, as side by side.
        const int p = runs[run - 1].variable_count;
        parse_request wanted;
        wanted.keep_run = run;
        wanted.keep = kept_values::all;  // the page shows every statistic sample by sample
        if (request.correlations.size() == pair_count(p))
            wanted.correlations = request.correlations;
        sample_table table;
        if (!parse_run(source, wanted, table, failure)) return lesson_outcome::bad_data;
        // Still empty only on the first pass, so the name is checked against the first run's
        // variables alone.
        if (page.runs.empty()) {
            std::vector<std::size_t> chosen;
            if (!choose_statistics(request.stat, p, chosen)) {
                error = "--stat " + request.stat +
                        ": not all, means, sds, correlations or the name of a statistic of the "
                        "run (mean1, sd1, r1_2, ...)";
                return lesson_outcome::bad_usage;
            }
            page.first_statistic = statistic_name(statistic_at(p, chosen.front()));
        }
        page.runs.push_back(make_lesson_run(request.file, table, run, wanted.correlations));
    }
    add_lesson_series(page);
    const std::string text = render_lesson_page(page);
    if (request.output == "-") {
        // Output is buffered, so a full disk may show only at the flush; both results count.
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
            std::fflush(stdout) == 0)
            return lesson_outcome::written;
        error = "cannot write the output";
        return lesson_outcome::bad_data;
    }
    return companion::write_output(request.output, text, error) ? lesson_outcome::written
                                                                : lesson_outcome::bad_data;
}

}  // namespace kestrune::summary
