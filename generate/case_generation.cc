#include "generate/case_generation.h"

namespace kestrune {

void generate_sample_cases(float, float) {}
void transform_case(float, float) {}
void append_case_line_wide(float, float) {}
void append_case_line_narrow(float, float) {}

}  // namespace kestrune
