// The stats.out block of one sample, appended and closed before the next sample starts.
#pragma once

#include <string_view>

namespace kestrune {

// The line that ends every block, before its closing empty line.
inline constexpr std::string_view block_separator =
    "*******************************************************";

void append_stats_report(float sample_number, float sample_count, float variable_count,
                         float case_count);

}  // namespace kestrune
