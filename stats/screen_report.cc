#include "stats/screen_report.h"

namespace kestrune {

void show_sample_report(float, float, float, float) {}

}  // namespace kestrune
