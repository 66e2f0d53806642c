// The cases of one sample: deviates, correlated scores through chol, one data.out line each.
#pragma once

namespace kestrune {

void generate_sample_cases(float variable_count, float case_count);

// How many uniform values generate_sample_cases draws for one sample: those of every case's
// deviates, two per pair, so n + 1 for an odd whole n.
int uniforms_per_sample(float variable_count, float case_count);

// scores(1..n, c) = chol x z, each running sum rounded to single after every term.
void transform_case(float variable_count, float case_number);

// One data.out line of case c through "##.#######" (wide) or "##.###" (narrow).
void append_case_line_wide(float variable_count, float case_number);
void append_case_line_narrow(float variable_count, float case_number);

}  // namespace kestrune
