#include "generate/case_generation.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "app/working_storage.h"
#include "generate/normal_deviates.h"
#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"
#include "services/numbers/number_format.h"
#include "services/output/sequential_files.h"

namespace kestrune {
namespace {

constexpr int data_file = 1;

// Every field through the template, each followed by a blank, then CR LF: the whole line is
// put together here and reaches the file in one piece.
constexpr std::size_t longest_line =
    max_variables * (sizeof(number_text::chars) + 1) + sizeof("\r\n") - 1;

// Opened and closed for every case, so each finished line is on disk before the next case.
void append_case_line(number_template format, float variable_count, float case_number) {
    char line[longest_line];
    std::size_t length = 0;
    for (float i : count_from(1.0f, variable_count)) {
        const number_text field = format_with_template(format, ws.scores(i, case_number));
        std::memcpy(line + length, field.chars, static_cast<std::size_t>(field.length));
        length += static_cast<std::size_t>(field.length);
        line[length++] = ' ';
    }
    line[length++] = '\r';
    line[length++] = '\n';
    open_for_append("data.out", data_file);
    write_to_file(data_file, std::string_view(line, length));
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

int uniforms_per_sample(float variable_count, float case_count) {
    // The counting loops of generate_sample_cases and draw_standard_normals themselves, so that
    // a fractional or negative count gives the passes those loops make.
    int per_case = 0;
    for (float j : count_from(1.0f, variable_count))
        if (index_of(j) % 2 == 1) per_case += 2;
    int cases = 0;
    for ([[maybe_unused]] float c : count_from(1.0f, case_count))
        ++cases;
    return per_case * cases;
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
