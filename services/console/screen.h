// The 25 x 80 text screen: cells of character and attribute, the cursor with its pending
// column, the text window of rows 1 to 24 that scrolls, and the current attribute. The model is
// the truth; the terminal layer draws it, and a redirected output gets a plain transcript.
#pragma once

#include <string_view>

namespace kestrune {

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
inline constexpr int text_window_rows = 24;
inline constexpr int pending_column = 81;

// Hidden outside an entry (the start); an underline in overwrite mode, a block in insert mode.
enum class cursor_shape { hidden, overwrite, insert };

struct screen_cell {
    unsigned char character;
    unsigned char attribute;  // bits 0-3 foreground, 4-6 background, 7 blinking
};

struct screen_model {
    screen_cell cells[screen_rows + 1][screen_columns + 1];  // [row][column], from 1
    int cursor_row;                                          // 1..25
    int cursor_column;                                       // 1..81, 81 the pending column
    unsigned char attribute;                                 // current attribute, starts at 7
    unsigned long scroll_count;                              // scrolls of the text window so far
};

extern screen_model screen;

void clear_screen();

// Row 1..25 and column 1..80; 0 keeps the current value. Out of range: "Illegal function call".
void move_cursor(int row, int column);

// Foreground 0..31 (16 and above blink); above 31: "Illegal function call".
void set_colour(int foreground);

// The characters of one print item: first a line end when they do not fit in the columns left
// and the cursor is not in column 1, then as screen_write_at_cursor. Model and transcript.
void screen_write_item(std::string_view chars);

// The characters at the cursor, wrapping at the pending column (a templated number, a prompt).
// Model and transcript.
void screen_write_at_cursor(std::string_view chars);

// Column 1 of the next row, scrolling the text window from row 24 or 25. Model and transcript.
void screen_line_end();

// One character at the cursor by the write rule (a line end first from the pending column),
// in the model only: the echo of the line editor.
void screen_echo(unsigned char character);

// Places the cursor without the range check of move_cursor (column 81 allowed), model only.
void screen_place_cursor(int row, int column);

}  // namespace kestrune
