/*
 * Asks for the three counts in a fixed order and stores each in ws for the later steps of the run.
 * The checks set upper bounds only, so zero, negative and fractional counts pass.
 */
#include "app/run_parameters.h"

#include "app/dialogue_bounds.h"
#include "app/working_storage.h"
#include "services/console/screen.h"
#include "services/entry/number_input.h"
#include "services/output/print_statement.h"

namespace kestrune {

void enter_run_parameters() {
    move_cursor(3, 1);
    float value = 0.0f;
    do {
        value = input_number("Enter the number of samples  :  ");
    } while (sample_count_refused(value));
    ws.sample_count = value;
    do {
        value = input_number("Enter the number of variables:  ");
    } while (variable_count_refused(value));
    // Set only once accepted: 11 is asked again, 10 is stored.
    ws.variable_count = value;
    do {
        value = input_number("Enter the number of cases:      ");
    } while (case_count_refused(value));
    ws.case_count = value;
    print_line_end();
}

}  // namespace kestrune
