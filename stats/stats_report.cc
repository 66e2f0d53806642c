/*
 * Appends one sample's block to stats.out: the header lines, then means, standard deviations and
 * correlations, read from the shared storage ws. Each statement selects the file before its first
 * item and finishes with a line end, or with end_statement where a templated value follows on the
 * same line.
 */
#include "stats/stats_report.h"

#include "app/working_storage.h"
#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"
#include "services/numbers/number_format.h"
#include "services/output/print_statement.h"
#include "services/output/sequential_files.h"

namespace kestrune {
namespace {

constexpr int stats_file = 1;

void write_empty_line() {
    select_file(stats_file);
    print_line_end();
}

// "Mean X i = " and the like: the label ends its own statement, and the templated value
// follows in a second statement on the same line.
void write_templated_value(float value) {
    select_file(stats_file);
    print_template(template_stats_file);
    print_number(value);
    print_line_end();
}

}  // namespace

// Computes nothing itself: compute_sample_statistics must have filled ws for this sample, with the
// same counts, before the call.
void append_stats_report(float sample_number, float sample_count, float variable_count,
                         float case_count) {
    open_for_append("stats.out", stats_file);

    select_file(stats_file);
    print_text("Sample ");
    print_number(sample_number);
    print_text(" of ");
    print_number(sample_count);
    print_line_end();

    select_file(stats_file);
    print_text("Sample Size = ");
    // The count as passed in, which is also the divisor of the means: at 2.5 only two cases were
    // summed.
    print_number(case_count);
    print_line_end();
    write_empty_line();

    for (float i : count_from(1.0f, variable_count)) {
        select_file(stats_file);
        print_text("Mean X");
        print_number(i);
        print_text(" = ");
        end_statement();
        write_templated_value(ws.mean(i));
    }
    write_empty_line();

    // No template here, unlike the means and correlations, so label and value share one statement.
    for (float i : count_from(1.0f, variable_count)) {
        select_file(stats_file);
        print_text("Standard Deviation X");
        print_number(i);
        print_text(" = ");
        print_number(ws.sd(i));
        print_line_end();
    }
    write_empty_line();

    for (float i : count_from(1.0f, variable_count)) {
        // Starting at i + 1 gives each pair once, without the diagonal: three variables give 1-2,
        // 1-3 and 2-3, the very entries of ws.r that are computed.
        for (float j : count_from(store_single(extended(i) + 1.0L), variable_count)) {
            select_file(stats_file);
            print_text("r X");
            print_number(i);
            print_text("X");
            print_number(j);
            print_text(" = ");
            end_statement();
            write_templated_value(ws.r(i, j));
        }
    }
    write_empty_line();

    select_file(stats_file);
    print_text(block_separator);
    print_line_end();
    write_empty_line();

    close_file(stats_file);
    // The block is whole in stats.out: a termination signal recorded meanwhile ends the run here.
    act_on_pending_signal();
}

}  // namespace kestrune
