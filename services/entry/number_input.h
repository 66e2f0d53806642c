// The prompted entry of one number with its line editor.
#pragma once

#include <string_view>

namespace kestrune {

// Writes the prompt and "? ", reads an entry line and returns its value; rejected lines are
// asked for again with "Redo from start". Everything goes on the screen, whatever print
// statement is in progress, and leaves that statement as it was: a caller that printed a
// template or selected a file ends its statement first.
float input_number(std::string_view prompt);

}  // namespace kestrune
