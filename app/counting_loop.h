// The one counting-loop rule of the program: a single-precision counter from its first value
// while it is at most the limit taken at loop entry, stepping by 1.0 stored as a single.
#pragma once

#include <xmmintrin.h>

#include <cmath>

namespace kestrune {

// A loop counter becomes an array index by rounding to the nearest integer, ties to even.
// Counters only ever hold whole numbers, so this is the counter's value. The SSE conversion
// rounds by the current mode (to nearest) and stays inline, where lrintf would be a call.
inline int index_of(float counter) {
    return _mm_cvt_ss2si(_mm_set_ss(counter));
}

// The one step of every counting loop: 1.0 added in single precision.
inline float next_count(float counter) {
    return counter + 1.0f;
}

// for (float i : count_from(1.0f, ws.variable_count)) { ... }
// The limit is copied when the loop starts; a limit below the first value gives no pass and a
// fractional limit runs up to its whole part (2.5 gives 1 and 2).
struct counting_loop {
    float first;
    float limit;

    struct end_marker {};
    struct iterator {
        float counter;
        float limit;
        float operator*() const { return counter; }
        iterator& operator++() {
            counter = next_count(counter);
            return *this;
        }
        bool operator!=(end_marker) const { return counter <= limit; }
    };

    iterator begin() const { return {first, limit}; }
    end_marker end() const { return {}; }
};

inline counting_loop count_from(float first, float limit) {
    return {first, limit};
}

}  // namespace kestrune
