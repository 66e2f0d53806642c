// The print statement: text items, number items and number templates, directed to the screen
// (through services/console/screen_text.h) or, after select_file, to an open file. A line end or an
// explicit statement end closes it and drops both the template and the file selection.
#pragma once

#include <string_view>

#include "services/numbers/number_format.h"

namespace kestrune {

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
