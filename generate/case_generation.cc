#include "generate/case_generation.h"

#include "app/working_storage.h"
#include "generate/normal_deviates.h"
#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"
#include "services/numbers/number_format.h"
#include "services/output/print_statement.h"
#include "services/output/sequential_files.h"

namespace kestrune {
namespace {

constexpr int data_file = 1;

// Opened and closed for every case, so each finished line is on disk before the next case.
// Every field is its own print statement, and so is the blank after it.
void append_case_line(number_template format, float variable_count, float case_number) {
    open_for_append("data.out", data_file);
    for (float i : count_from(1.0f, variable_count)) {
        select_file(data_file);
        print_template(format);
        print_number(ws.scores(i, case_number));
        end_statement();
        select_file(data_file);
        print_text(" ");
        end_statement();
    }
    select_file(data_file);
    print_text("");
    print_line_end();
    close_file(data_file);
    // The line is whole in data.out: a termination signal recorded meanwhile ends the run here.
    act_on_pending_signal();
}

}  // namespace

void transform_case(float variable_count, float case_number) {
    // Each score's running value is a single after every term, added in the order k = 1 .. i,
    // and stored once: nothing reads scores(i, c) in between, so the bits are those of a store
    // after every term. The loops run k outside and i inside, which keeps every score's order of
    // terms and lets the sums of different scores proceed side by side instead of one rounding
    // after another.
    float running[max_variables + 1];
    for (float i : count_from(1.0f, variable_count))
        running[index_of(i)] = 0.0f;
    for (float k : count_from(1.0f, variable_count)) {
        const extended z = ws.z(k);
        for (float i : count_from(k, variable_count)) {
            float& score = running[index_of(i)];
            store_single_into(score, extended(score) + extended(ws.chol(i, k)) * z);
        }
    }
    for (float i : count_from(1.0f, variable_count))
        ws.scores(i, case_number) = running[index_of(i)];
}

void append_case_line_wide(float variable_count, float case_number) {
    append_case_line(template_score_wide, variable_count, case_number);
}

void append_case_line_narrow(float variable_count, float case_number) {
    append_case_line(template_score_narrow, variable_count, case_number);
}

void generate_sample_cases(float variable_count, float case_count) {
    for (float c : count_from(1.0f, case_count)) {
        draw_standard_normals(variable_count);
        transform_case(variable_count, c);
        // Tested for every case; exactly 7 variables still take the wide template.
        if (variable_count <= 7.0f) {
            append_case_line_wide(variable_count, c);
        } else {
            append_case_line_narrow(variable_count, c);
        }
    }
}

}  // namespace kestrune
