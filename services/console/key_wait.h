// The wait for one key outside an entry: the title screen's and the error stop's.
#pragma once

#include "services/console/keys.h"

namespace kestrune {

// Waits for one key and returns its character, without echo and with the cursor hidden;
// input_ended when the input ended first.
int read_key();

}  // namespace kestrune
