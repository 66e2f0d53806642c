// The 25 x 80 text screen: cells of character and attribute, the cursor with its pending
// column, the text window of rows 1 to 24 that scrolls, and the current attribute. The model is
// the truth; the terminal layer draws it. The model only: the writers that also keep the
// transcript of a redirected output are those of services/console/screen_text.h.
#pragma once

#include "services/console/screen_cells.h"

namespace kestrune {

extern screen_model screen;

void clear_screen();

// Row 1..25 and column 1..80; 0 keeps the current value. Out of range: "Illegal function call".
void move_cursor(int row, int column);

// Foreground 0..31 (16 and above blink); above 31: "Illegal function call".
void set_colour(int foreground);

// Column 1 of the next row, scrolling the text window from row 24 or 25.
void screen_next_line();

// One character at the cursor by the write rule: a line end first from the pending column.
void screen_put_character(unsigned char character);

// Places the cursor without the range check of move_cursor (column 81 allowed).
void screen_place_cursor(int row, int column);

// From now on only the cursor, the attribute and the scroll count are kept, not the cells: for a
// run with no terminal to draw them on.
void stop_keeping_cells();

// Whether the cells are kept (until stop_keeping_cells).
[[nodiscard]] bool keeping_cells();

}  // namespace kestrune
