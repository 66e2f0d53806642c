/*
 * Prints one sample's figures to the console, from the sample number down to the correlations,
 * under a status line on row 1. The statistics are read from ws, so they must already be computed
 * for this sample when the report is called.
 */
#include "stats/screen_report.h"

#include "app/working_storage.h"
#include "services/console/screen.h"
#include "services/console/terminal.h"
#include "services/output/print_statement.h"

namespace kestrune {
namespace {

constexpr int colour_status = 31;  // blinking bright white on black
constexpr int colour_text = 7;     // white on black

}  // namespace

void show_status_line() {
    move_cursor(1, 60);
    set_colour(colour_status);
    print_text(" *** Please wait *** ");
    print_line_end();
    // Restored here so that the report lines printed next do not blink.
    set_colour(colour_text);
}

void blank_status_line() {
    move_cursor(1, 60);
    print_text("                    ");
    print_line_end();
}

void show_sample_report(float sample_number, float sample_count, float variable_count,
                        float case_count) {
    clear_screen();
    show_status_line();
    // Row 1 holds the status line; the report starts below it.
    move_cursor(2, 1);

    print_text("Sample");
    print_number(sample_number);
    print_text(" of ");
    print_number(sample_count);
    print_line_end();
    print_text("Sample Size = ");
    print_number(case_count);
    print_line_end();
    for (float i : count_from(1.0f, variable_count)) {
        print_text("Mean X");
        print_number(i);
        print_text(" = ");
        print_template(template_screen_report);
        print_number(ws.mean(i));
        print_line_end();
    }
    for (float i : count_from(1.0f, variable_count)) {
        print_text("Standard Deviation X");
        print_number(i);
        print_text(" = ");
        // Printed without the template that the means and correlations use.
        print_number(ws.sd(i));
        print_line_end();
    }
    for (float i : count_from(1.0f, variable_count)) {
        // Each pair appears once, with the smaller index first: three variables give X1X2, X1X3
        // and X2X3. These are also the only cells of r that compute_sample_statistics fills.
        for (float j : count_from(i + 1.0f, variable_count)) {
            print_text("r X");
            print_number(i);
            print_text("X");
            print_number(j);
            print_text(" = ");
            print_template(template_screen_report);
            print_number(ws.r(i, j));
            print_line_end();
        }
    }
    draw_screen();
}

}  // namespace kestrune
