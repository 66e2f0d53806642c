// A word of a command line that a shell reads back as exactly its bytes: plain when every byte
// is one the shell gives no meaning, else in single quotes.
#pragma once

#include <string>

namespace kestrune::run {

std::string shell_word(const std::string& text);

}  // namespace kestrune::run
