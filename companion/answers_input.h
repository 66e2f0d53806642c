// An answers file read once, never past its limit, and taken by the program's own dialogue
// reader: the counts and correlations that a run of those bytes gets.
#pragma once

#include <string>

#include "app/answers_file.h"

namespace kestrune::companion {

// The counts and correlations that kestrune takes from the file as its redirected input. False
// with the reason when the file cannot be read, is larger than an answers file can be, or ends
// the dialogue before its last correlation (the run would stop there).
[[nodiscard]] bool read_answers_input(const std::string& path, dialogue_answers& answers,
                                      std::string& error);

}  // namespace kestrune::companion
