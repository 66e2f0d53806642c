// The program's one working storage: every count, matrix and per-sample array, all single
// precision, statically allocated and zero at start. Every unit reads and writes it directly.
#pragma once

#include "app/counting_loop.h"

namespace kestrune {

inline constexpr int max_variables = 10;
inline constexpr int max_cases = 1000;

// A two-index array of singles over (0..Rows) x (0..Cols), index 0 declared and never used.
// The first index varies fastest, so element (i, j) directly follows element (i - 1, j): the
// variables of one case lie side by side.
template <int Rows, int Cols>
struct single_matrix {
    float cell[Cols + 1][Rows + 1];

    float& operator()(int i, int j) { return cell[j][i]; }
    float operator()(int i, int j) const { return cell[j][i]; }
    float& operator()(float i, float j) { return cell[index_of(j)][index_of(i)]; }
    float operator()(float i, float j) const { return cell[index_of(j)][index_of(i)]; }
};

// A one-index array of singles over 0..Size, index 0 declared and never used.
template <int Size>
struct single_vector {
    float cell[Size + 1];

    float& operator()(int i) { return cell[i]; }
    float operator()(int i) const { return cell[i]; }
    float& operator()(float i) { return cell[index_of(i)]; }
    float operator()(float i) const { return cell[index_of(i)]; }
};

struct working_storage {
    // Counts as entered (run parameter prompts); they may be 0, negative or fractional.
    float variable_count;  // re-asked while above 10
    float case_count;      // re-asked while above 1000
    float sample_count;    // not bounded above 16777215 by the data, see the prompts
    float sample_limit;    // main sequence: copy of sample_count taken before the sample loop
    float sample_number;   // main sequence: counter of the sample loop, 1, 2, ...

    single_matrix<max_variables, max_variables> corr;   // correlation entry: population matrix
    single_matrix<max_variables, max_variables> chol;   // Cholesky factor: lower triangle of corr
    single_matrix<max_variables, max_cases> scores;     // case generation: (variable, case)
    single_vector<max_variables> z;                     // normal deviates of the current case
    single_vector<max_variables> sum;                   // statistics: per-variable sum
    single_vector<max_variables> sum_sq;                // statistics: per-variable sum of squares
    single_matrix<max_variables, max_variables> cross;  // statistics: (e, m), e < m
    single_vector<max_variables> mean;                  // statistics: per-variable mean
    single_vector<max_variables> dev_sq;                // statistics: sum of squared deviations
    single_vector<max_variables> sd;                    // statistics: standard deviation
    single_matrix<max_variables, max_variables> r;      // statistics: correlation (e, m), e < m
};

// Zero-initialised as a static object; nothing is allocated while the program runs.
extern working_storage ws;

}  // namespace kestrune
