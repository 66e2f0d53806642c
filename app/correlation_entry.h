// The entry of the population correlation of every pair of variables, each within [-1, 1],
// into the symmetric matrix corr with 1 on the diagonal.
#pragma once

namespace kestrune {

void enter_correlation_matrix(float variable_count);

// corr as the entry leaves it for values given in the entry's pair order, (1,2), (1,3), ...,
// (2,3), ...: 1 on the diagonal, each value at (i, j) and its mirror at (j, i).
void store_correlation_matrix(float variable_count, const float pair_values[]);

}  // namespace kestrune
