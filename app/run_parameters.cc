#include "app/run_parameters.h"

namespace kestrune {

void enter_run_parameters() {}

}  // namespace kestrune
