#include "generate/cholesky_factor.h"

#include "app/working_storage.h"
#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

// sum over k = 1 .. i - 1 of chol(i, k) squared, rounded to single after every term.
float sum_row_squares(float i) {
    float s = 0.0f;
    for (float k : count_from(1.0f, store_single(extended(i) + extended(-1.0f)))) {
        s = store_single(square(ws.chol(i, k)) + extended(s));
    }
    return s;
}

// sum over k = 1 .. j - 1 of chol(i, k) * chol(j, k), rounded to single after every term.
float sum_row_products(float i, float j) {
    float s = 0.0f;
    for (float k : count_from(1.0f, store_single(extended(j) + extended(-1.0f)))) {
        s = store_single(extended(ws.chol(i, k)) * extended(ws.chol(j, k)) + extended(s));
    }
    return s;
}

}  // namespace

void factor_correlation_matrix(float variable_count) {
    // Row by row, each row left to right, so every element a formula reads is already stored.
    // No test of definiteness: a matrix without a factor meets its fault in square_root or
    // divide.
    for (float i : count_from(1.0f, variable_count)) {
        for (float j : count_from(1.0f, variable_count)) {
            if (j == 1.0f) {
                ws.chol(i, j) =
                    store_single(divide(ws.corr(i, 1.0f), square_root(ws.corr(1.0f, 1.0f))));
            } else if (i == j) {
                const float s = sum_row_squares(i);
                ws.chol(i, j) = store_single(square_root(extended(ws.corr(i, i)) - extended(s)));
            } else if (j < i) {
                const float s = sum_row_products(i, j);
                ws.chol(i, j) =
                    store_single(divide(extended(ws.corr(i, j)) - extended(s), ws.chol(j, j)));
            } else {
                ws.chol(i, j) = 0.0f;
            }
        }
    }
}

}  // namespace kestrune
