#include "stats/sample_statistics.h"

#include <algorithm>

#include "app/working_storage.h"
#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

constexpr float variable_bound = 10.0f;

// Running sums of the one pass over the cases; each term is rounded into its single sum.
void accumulate_sums(float variable_count, float case_count) {
    for (float c : count_from(1.0f, case_count)) {
        for (float e : count_from(1.0f, variable_count)) {
            const float x = ws.scores(e, c);
            float& sum = ws.sum(e);
            float& sum_sq = ws.sum_sq(e);
            sum = store_single(extended(sum) + extended(x));
            sum_sq = store_single(extended(sum_sq) + square(x));
            for (float m : count_from(store_single(extended(e) + 1.0L), variable_count)) {
                float& cross = ws.cross(e, m);
                cross = store_single(extended(cross) + extended(x) * extended(ws.scores(m, c)));
            }
        }
    }
}

// The raw-sum form from the sums alone. The numerator, the root for m and the root for e are
// evaluated in that order; only the quotient is rounded to single.
float correlate(float n, float e, float m) {
    const extended numerator =
        extended(n) * extended(ws.cross(e, m)) - extended(ws.sum(e)) * extended(ws.sum(m));
    const extended root_m = square_root(extended(n) * extended(ws.sum_sq(m)) - square(ws.sum(m)));
    const extended root_e = square_root(extended(n) * extended(ws.sum_sq(e)) - square(ws.sum(e)));
    return store_single(divide(numerator, root_m * root_e));
}

}  // namespace

void reset_sample_storage() {
    // The fixed bounds, whatever the counts: positions beyond this sample's counts read 0.
    for (float i : count_from(1.0f, variable_bound)) {
        ws.sum(i) = 0.0f;
        ws.sum_sq(i) = 0.0f;
        ws.mean(i) = 0.0f;
        ws.dev_sq(i) = 0.0f;
        ws.sd(i) = 0.0f;
        ws.z(i) = 0.0f;
        for (float j : count_from(1.0f, variable_bound)) {
            ws.cross(i, j) = 0.0f;
            ws.r(i, j) = 0.0f;
        }
    }
    // Case by case, each case's ten variables side by side in one fill: index 0 stays unwritten.
    for (int c = 1; c <= max_cases; ++c)
        std::fill_n(&ws.scores(1, c), max_variables, 0.0f);
}

void compute_sample_statistics(float variable_count, float case_count) {
    // The divisors are the counts as entered, not the number of passes (2.5 cases: two cases
    // accumulated, the mean divided by 2.5). Sums add onto the zeros the reset left.
    const float n = case_count;
    accumulate_sums(variable_count, n);
    for (float e : count_from(1.0f, variable_count)) {
        ws.mean(e) = store_single(divide(ws.sum(e), n));
    }
    for (float e : count_from(1.0f, variable_count)) {
        ws.dev_sq(e) = 0.0f;
    }
    for (float c : count_from(1.0f, n)) {
        for (float e : count_from(1.0f, variable_count)) {
            // The difference is squared in extended precision, not rounded on the way.
            float& dev_sq = ws.dev_sq(e);
            dev_sq = store_single(square(extended(ws.scores(e, c)) - extended(ws.mean(e))) +
                                  extended(dev_sq));
        }
    }
    for (float e : count_from(1.0f, variable_count)) {
        // The divisor n + (-1.0) stays inside the one assignment with its quotient and root.
        ws.sd(e) = store_single(square_root(divide(ws.dev_sq(e), extended(n) + extended(-1.0f))));
    }
    for (float e : count_from(1.0f, variable_count)) {
        for (float m : count_from(store_single(extended(e) + 1.0L), variable_count)) {
            ws.r(e, m) = correlate(n, e, m);
        }
    }
}

}  // namespace kestrune
