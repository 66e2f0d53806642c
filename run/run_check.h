// The check made before every run: whether the matrix is positive definite, what the program's
// own steps will do with it, the room each pair has, the nearest correlation matrix when there
// is none, and the generator's limits for the run.
#pragma once

#include <string>
#include <vector>

#include "run/cycle_segment.h"
#include "run/run_probe.h"
#include "run/run_request.h"
#include "run/start_time.h"

namespace kestrune::run {

// The values of pair (i, j) with every other pair fixed that keep the matrix positive definite:
// an open interval, or none at all.
struct pair_room {
    int i = 0;
    int j = 0;
    float value = 0;
    bool any = false;
    double low = 0;
    double high = 0;
};

// Positive definite: the smallest eigenvalue above the tolerance; singular: within it of 0;
// indefinite: below minus the tolerance. The tolerance is the rounding of the values to single.
enum class matrix_kind { positive_definite, singular, indefinite };

struct check_report {
    bool positive_definite = false;
    matrix_kind kind = matrix_kind::positive_definite;
    double smallest_eigenvalue = 1;
    double tolerance = 0;  // n x 2^-24
    probe_result probe;

    bool run_ends = true;
    std::string stop_message;  // the program's message, "Illegal function call", ...
    std::string stop_where;    // "before the first sample, in row 3 of the factor", ...
    std::string explanation;   // in statistical terms

    std::vector<pair_room> rooms;
    bool has_nearest = false;
    std::vector<float> nearest;  // pair order, as the pasted --corr gives them
    std::string nearest_list;    // every eigenvalue at least nearest_floor
    double nearest_floor = 0;
    std::string plain_nearest_list;  // the nearest positive semidefinite one, for an indefinite

    long long uniforms_per_sample = 0;
    long long uniforms_in_run = 0;
    long long first_repeating_sample = 0;  // 0: the stream never comes round in this run
    long long zero_draw = 0;  // the draw that is exactly 0, when the run comes to it; else 0
    long long zero_sample = 0;
    long long zero_case = 0;
    bool zero_first_of_pair = false;
    same_seed_span same_seed{};
    cycle_segment segment;  // the run's draws on the generator's cycle
};

check_report check_run(const run_request& request);

// What --check prints.
std::string render_check(const run_request& request, const check_report& report);

// "positive definite", "singular (positive semidefinite)", "indefinite (not positive
// semidefinite)".
std::string matrix_kind_name(matrix_kind kind);

// The stop in one line: message, where, why.
std::string describe_stop(const check_report& report);

}  // namespace kestrune::run
