// The dialogue's range checks on the counts and the correlations: a value they refuse is asked
// for again without a message. The prompts and every reader of their answers test these alone.
#pragma once

#include "app/working_storage.h"

namespace kestrune {

// 2^24: from here on the sample counter's step of 1.0 is no longer exact, so the loop would
// never reach such a limit. The count is asked again, like a refused bound.
inline constexpr float sample_count_beyond_counter = 16777216.0f;

// Each takes the entered value as the entry gave it, a single, and compares it with single
// constants; the bounds are the sizes of the working storage's arrays.
[[nodiscard]] inline constexpr bool sample_count_refused(float value) {
    return value >= sample_count_beyond_counter;
}
[[nodiscard]] inline constexpr bool variable_count_refused(float value) {
    return value > static_cast<float>(max_variables);
}
[[nodiscard]] inline constexpr bool case_count_refused(float value) {
    return value > static_cast<float>(max_cases);
}
// [-1, 1], both ends accepted.
[[nodiscard]] inline constexpr bool correlation_refused(float value) {
    return value > 1.0f || value < -1.0f;
}

}  // namespace kestrune
