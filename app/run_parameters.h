// The three prompts for the counts of a run: samples, variables (at most 10), cases (at most 1000).
#pragma once

namespace kestrune {

void enter_run_parameters();

}  // namespace kestrune
