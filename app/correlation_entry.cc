#include "app/correlation_entry.h"

namespace kestrune {

void enter_correlation_matrix(float) {}

}  // namespace kestrune
