// The echo of the entry line in the screen model: the line from where it starts on the screen,
// wrapping at column 80 and following the text window when it scrolls.
#pragma once

#include "services/entry/entry_line.h"

namespace kestrune {

struct entry_echo {
    int start_row;          // row of the line's first character position
    int start_column;       // 1..81; 81 when the prompt ended in column 80
    int shown_length;       // characters of the line that the screen shows
    unsigned long scrolls;  // screen.scroll_count when start_row was last brought up to date
};

// The echo of an empty line at the screen cursor.
void begin_echo(entry_echo& echo);

// After an edit: redraws the line from the first position where before and after differ to its
// end, blanks what the line no longer covers, and puts the screen cursor at the line's cursor.
void show_entry_change(entry_echo& echo, const entry_line& before, const entry_line& after);

// The screen cursor at the line's position (0..length).
void place_entry_cursor(entry_echo& echo, int position, int length);

}  // namespace kestrune
