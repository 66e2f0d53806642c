#include "stats/stats_report.h"

namespace kestrune {

void append_stats_report(float, float, float, float) {}

}  // namespace kestrune
