// The 25 x 80 text screen: cells of character and attribute, the cursor with its pending
// column, the text window of rows 1 to 24 that scrolls, and the current attribute.
#pragma once

#include <string_view>

namespace kestrune {

void clear_screen();

// Row 1..25 and column 1..80; 0 keeps the current value. Out of range: "Illegal function call".
void move_cursor(int row, int column);

// Foreground 0..31 (16 and above blink); above 31: "Illegal function call".
void set_colour(int foreground);

// The characters of one print item at the cursor, after the fit test when fit_test is set.
void screen_write(std::string_view chars, bool fit_test);

// Column 1 of the next row, scrolling the text window from row 24 or 25.
void screen_line_end();

}  // namespace kestrune
