// The command line of kestrune-run as a checked run request: every value is checked before
// anything is written, and a refusal names the option, the value and what is allowed.
#pragma once

#include <string>

#include "run/run_request.h"

namespace kestrune::run {

enum class options_result { run, answered, refused, plan, overlaps };

// answered: --help or --version printed (status 0); refused: message set, status 2; plan and
// overlaps: --plan FILE or --overlaps RECORD... alone, the path or paths in the request.
options_result read_options(int argc, char** argv, run_request& request, std::string& message);

}  // namespace kestrune::run
