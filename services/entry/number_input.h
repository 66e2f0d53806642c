// Keyboard input: the prompted entry of one number with its line editor, the wait for one key,
// and the keys typed ahead.
#pragma once

#include <string_view>

namespace kestrune {

// Writes the prompt and "? ", reads an entry line and returns its value; rejected lines are
// asked for again with "Redo from start".
float input_number(std::string_view prompt);

// Waits for one key and returns its character, without echo and without the cursor.
int read_key();

void discard_typed_keys();

// The error stop's short pause and its wait for one key (not echoed).
void pause_before_key_wait();
void wait_for_key_at_stop();

}  // namespace kestrune
