// The console as the process found it: whether standard input and output are terminals, the
// raw mode of an interactive run, and handing the terminal back when the process ends.
#pragma once

namespace kestrune {

// Decides once, at start, whether each stream is the console, and takes the terminal.
void start_console();

// Draws what is pending, restores the terminal and leaves the cursor below the last row used.
void finish_console();

bool input_is_console();
bool output_is_console();

}  // namespace kestrune
