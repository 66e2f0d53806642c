// The lower-triangular Cholesky factor chol of the population correlation matrix corr,
// computed once per run; a matrix without a factor stops the run with its arithmetic fault.
#pragma once

namespace kestrune {

void factor_correlation_matrix(float variable_count);

}  // namespace kestrune
