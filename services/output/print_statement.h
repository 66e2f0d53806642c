// The print statement: text items, number items and number templates, directed to the screen
// (its model and, when the output is redirected, the transcript) or, after select_file, to an
// open file. A line end or an explicit statement end closes it and drops both the template and
// the file selection.
#pragma once

#include <string_view>

#include "services/numbers/number_format.h"

namespace kestrune {

// The characters of one print item: first a line end when they do not fit in the columns left
// and the cursor is not in column 1, then as screen_write_at_cursor.
void screen_write_item(std::string_view chars);

// The characters at the cursor, wrapping at the pending column (a templated number, a prompt).
void screen_write_at_cursor(std::string_view chars);

// Column 1 of the next row, scrolling the text window from row 24 or 25.
void screen_line_end();

// Directs the rest of the current statement to an open file; a file number that is not open,
// or outside 1..255, stops the run with "Bad file name or number".
void select_file(int file_number);

// A text item, its characters as they are. On the screen it gets the fit test first.
void print_text(std::string_view text);

// A number item: through the template in force, or else in free format followed by one blank
// (with the fit test on the screen).
void print_number(float value);

// A number template item: governs the number items that follow in this statement.
void print_template(number_template format);

// CR LF, which also ends the statement.
void print_line_end();

// Ends the statement without writing anything.
void end_statement();

// Drops any statement in progress, for the error stop: its report goes to the screen.
void abandon_statement();

}  // namespace kestrune
