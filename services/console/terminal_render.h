// Turns the screen model into the escape sequences that bring a terminal up to date: only the
// cells that differ from what the terminal shows, built in one buffer for one write.
#pragma once

#include <cstddef>
#include <string_view>

#include "services/console/screen_cells.h"

namespace kestrune {

// What the terminal shows, as far as the renderer knows.
struct terminal_view {
    screen_cell shown[screen_rows + 1][screen_columns + 1];  // cells as last drawn
    bool row_known[screen_rows + 1];  // false: every cell of the row is drawn next time
    unsigned long scroll_count;       // the model's scroll count at the last draw
    int rows;                         // terminal size; drawing is clipped to it
    int columns;
    bool utf8;          // glyphs as UTF-8; otherwise plain ASCII stand-ins
    bool entered;       // cleared, autowrap off; false: the next draw starts so
    int sgr_attribute;  // the cell attribute the terminal's SGR is set to; -1 unknown
    int at_row;         // where the terminal cursor stands; 0 unknown
    int at_column;
    bool shape_known;  // whether shape_shown is what the terminal shows
    cursor_shape shape_shown;
    bool notice;  // the size notice stands in place of the screen
};

template <std::size_t capacity>
struct sequence_text {
    char bytes[capacity];
    std::size_t length;
    std::string_view view() const { return {bytes, length}; }
};

// Worst case of one draw: every visible cell behind its own cursor move and attribute, plus
// the opening sequences, one scroll and the cursor at the end.
inline constexpr std::size_t max_move_bytes = 8;        // ESC [ 25 ; 80 H
inline constexpr std::size_t max_attribute_bytes = 12;  // ESC [ 0 ; 5 ; 97 ; 47 m
inline constexpr std::size_t max_glyph_bytes = 3;       // code page 437 lies in the BMP
inline constexpr std::size_t max_draw_bytes =
    screen_rows * screen_columns * (max_move_bytes + max_attribute_bytes + max_glyph_bytes) + 128;
using draw_text = sequence_text<max_draw_bytes>;
using leave_text = sequence_text<64>;

// Everything unknown: the next render clears the terminal and draws every visible cell.
void forget_terminal_view(terminal_view& view, int rows, int columns, bool utf8);

// Appends to out the update from what the view shows to the model with the given cursor, and
// records it in the view. Nothing is appended when the terminal is already up to date.
void render_screen(const screen_model& model, cursor_shape shape, terminal_view& view,
                   draw_text& out);

// Rows of the size notice and the size it asks for (columns x rows, as terminals state it).
inline constexpr int size_notice_rows = 3;

// In place of the screen, on a terminal smaller than it: the notice of the size needed and the
// size the view has, at the top left corner, clipped to the terminal, the cursor hidden. The
// view is then known to show nothing of the model, so the next render draws the whole screen.
void render_size_notice(terminal_view& view, draw_text& out);

// The sequences that hand the terminal back: its default attributes and cursor shape, autowrap
// on, and the cursor visible at column 1 of the row below the last row in use (of the model, or
// of the notice while it is shown), the terminal scrolled one row when that row lies below it.
// Nothing when nothing was drawn.
void render_leave(const screen_model& model, const terminal_view& view, leave_text& out);

}  // namespace kestrune
