#include "generate/cholesky_factor.h"

namespace kestrune {

void factor_correlation_matrix(float) {}

}  // namespace kestrune
