// Text written on the screen: at the cursor of the screen model and, when the output is
// redirected, into the transcript, line end for line end. The print statement and the number
// entry write the screen through these.
#pragma once

#include <string_view>

namespace kestrune {

// The characters of one print item: first a line end when they do not fit in the columns left
// and the cursor is not in column 1, then as screen_write_at_cursor.
void screen_write_item(std::string_view chars);

// The characters at the cursor, wrapping at the pending column (a templated number, a prompt).
void screen_write_at_cursor(std::string_view chars);

// Column 1 of the next row, scrolling the text window from row 24 or 25.
void screen_line_end();

}  // namespace kestrune
