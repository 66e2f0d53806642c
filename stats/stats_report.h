// The stats.out block of one sample, appended and closed before the next sample starts.
#pragma once

namespace kestrune {

void append_stats_report(float sample_number, float sample_count, float variable_count,
                         float case_count);

}  // namespace kestrune
