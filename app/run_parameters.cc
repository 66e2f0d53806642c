#include "app/run_parameters.h"

#include "app/working_storage.h"
#include "services/console/screen.h"
#include "services/entry/number_input.h"
#include "services/output/print_statement.h"

namespace kestrune {
namespace {

// 2^24: from here on the sample counter's step of 1.0 is no longer exact, so the loop would
// never reach such a limit. The count is asked again, like a refused bound.
constexpr float sample_count_beyond_counter = 16777216.0f;

}  // namespace

bool sample_count_accepted(float value) {
    return !(value >= sample_count_beyond_counter);
}

bool variable_count_accepted(float value) {
    return !(value > 10.0f);
}

bool case_count_accepted(float value) {
    return !(value > 1000.0f);
}

void enter_run_parameters() {
    move_cursor(3, 1);
    float value = 0.0f;
    do {
        value = input_number("Enter the number of samples  :  ");
    } while (!sample_count_accepted(value));
    ws.sample_count = value;
    do {
        value = input_number("Enter the number of variables:  ");
    } while (!variable_count_accepted(value));
    ws.variable_count = value;
    do {
        value = input_number("Enter the number of cases:      ");
    } while (!case_count_accepted(value));
    ws.case_count = value;
    print_line_end();
}

}  // namespace kestrune
