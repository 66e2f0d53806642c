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

void enter_run_parameters() {
    move_cursor(3, 1);
    float value = 0.0f;
    do {
        value = input_number("Enter the number of samples  :  ");
    } while (value >= sample_count_beyond_counter);
    ws.sample_count = value;
    do {
        value = input_number("Enter the number of variables:  ");
    } while (value > 10.0f);
    ws.variable_count = value;
    do {
        value = input_number("Enter the number of cases:      ");
    } while (value > 1000.0f);
    ws.case_count = value;
    print_line_end();
}

}  // namespace kestrune
