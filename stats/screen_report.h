// The screen report of one sample: status line, sample and size lines, means, standard
// deviations and correlations.
#pragma once

namespace kestrune {

// " *** Please wait *** " blinking at row 1, column 60, while the samples are made; the colour
// is white on black again afterwards.
void show_status_line();

// The status line blanked at the end of the run: 20 blanks over columns 60..79; column 80
// keeps the status text's closing blank.
void blank_status_line();

void show_sample_report(float sample_number, float sample_count, float variable_count,
                        float case_count);

}  // namespace kestrune
