// The screen report of one sample: status line, sample and size lines, means, standard
// deviations and correlations.
#pragma once

namespace kestrune {

void show_sample_report(float sample_number, float sample_count, float variable_count,
                        float case_count);

}  // namespace kestrune
