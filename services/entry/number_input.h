// The prompted entry of one number with its line editor, and the wait for one key.
#pragma once

#include <string_view>

namespace kestrune {

// Writes the prompt and "? ", reads an entry line and returns its value; rejected lines are
// asked for again with "Redo from start".
float input_number(std::string_view prompt);

// Waits for one key and returns its character, without echo and without the cursor;
// input_ended when the input ended first.
int read_key();

}  // namespace kestrune
