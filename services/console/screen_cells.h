// The shape of the 25 x 80 screen: its cells of character and attribute, the cursor and the
// cursor shape. Plain types shared by the screen model and the renderer that draws it.
#pragma once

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

}  // namespace kestrune
