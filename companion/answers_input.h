// The small input files of the companions, read once and never past their limit: an answers
// file taken by the program's own dialogue reader, and a matrix file read whole.
#pragma once

#include <string>

#include "app/answers_file.h"

namespace kestrune::companion {

// The counts and correlations that kestrune takes from the file as its redirected input. False
// with the reason when the file cannot be read, is larger than an answers file can be, or ends
// the dialogue before its last correlation (the run would stop there).
[[nodiscard]] bool read_answers_input(const std::string& path, dialogue_answers& answers,
                                      std::string& error);

// The bytes of a file of a few lines (a device or an endless pipe is not read on for ever):
// false with the reason when it cannot be read or holds more than an answers file may.
[[nodiscard]] bool read_small_file(const std::string& path, std::string& text, std::string& error);

}  // namespace kestrune::companion
