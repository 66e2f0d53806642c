// The three prompts for the counts of a run: samples, variables (at most 10), cases (at most 1000).
#pragma once

namespace kestrune {

void enter_run_parameters();

// The bounds that the prompts ask again for, without a message: a count for which one of these
// is false is not accepted. Nothing else about the counts is checked.
bool sample_count_accepted(float value);    // below 2^24, where the sample counter stays exact
bool variable_count_accepted(float value);  // at most 10
bool case_count_accepted(float value);      // at most 1000

}  // namespace kestrune
