/*
 * Keeps the text screen in memory as one shared model and changes its cells, cursor and attribute;
 * nothing here writes to a terminal. Characters go in at the cursor, and a full row leaves the
 * cursor in the pending column, so the line end, and any scroll, waits for the next character.
 * Once cells are no longer kept, the cursor still moves by the same rules.
 */
#include "services/console/screen.h"

#include <cstring>

#include "services/errors.h"

namespace kestrune {
namespace {

constexpr unsigned char blank_character = ' ';
constexpr unsigned char initial_attribute = 7;  // white on black

constexpr screen_model make_initial_screen() {
    screen_model initial{};
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            initial.cells[row][column] = {blank_character, initial_attribute};
        }
    }
    initial.cursor_row = 1;
    initial.cursor_column = 1;
    initial.attribute = initial_attribute;
    return initial;
}

// Cleared by stop_keeping_cells. Without it a report of 10 variables would move the 24 rows
// of cells 45 times, a third of the report's time, for nobody to see.
bool cells_kept = true;

// Blanks take the current attribute, not the initial 7, so a background colour set earlier fills
// cleared and scrolled-in rows.
void blank_row(int row) {
    for (int column = 1; column <= screen_columns; ++column) {
        screen.cells[row][column] = {blank_character, screen.attribute};
    }
}

// Rows 2..24 move up by one, row 1 is lost, row 24 becomes blank; row 25 stays as it is.
void scroll_text_window() {
    ++screen.scroll_count;
    if (!cells_kept) return;
    // Source and destination overlap, which memmove allows and memcpy does not; 23 rows move.
    std::memmove(&screen.cells[1], &screen.cells[2],
                 sizeof(screen.cells[0]) * (text_window_rows - 1));
    blank_row(text_window_rows);
}

}  // namespace

screen_model screen = make_initial_screen();

void clear_screen() {
    for (int row = 1; cells_kept && row <= screen_rows; ++row)
        blank_row(row);
    screen.cursor_row = 1;
    screen.cursor_column = 1;
}

void move_cursor(int row, int column) {
    if (row < 0 || row > screen_rows) stop_with_error(error_illegal_function_call);
    if (column < 0 || column > screen_columns) stop_with_error(error_illegal_function_call);
    if (row != 0) screen.cursor_row = row;
    if (column != 0) screen.cursor_column = column;
}

// Bits 4-6 are kept and the old blink bit is dropped: attribute 23 (background 1) with foreground
// 20 gives 128 + 16 + 4 = 148.
void set_colour(int foreground) {
    if (foreground < 0 || foreground > 31) stop_with_error(error_illegal_function_call);
    const int background = (screen.attribute >> 4) & 7;
    const int blinking = foreground >= 16 ? 128 : 0;
    screen.attribute = static_cast<unsigned char>(blinking + 16 * background + foreground % 16);
}

void screen_next_line() {
    screen.cursor_column = 1;
    if (screen.cursor_row >= text_window_rows) {
        scroll_text_window();
        // From row 25 this brings the cursor back up to row 24.
        screen.cursor_row = text_window_rows;
    } else {
        ++screen.cursor_row;
    }
}

void screen_put_character(unsigned char character) {
    if (screen.cursor_column == pending_column) screen_next_line();
    if (cells_kept)
        screen.cells[screen.cursor_row][screen.cursor_column] = {character, screen.attribute};
    // After column 80 this gives 81, which is no cell to write.
    ++screen.cursor_column;
}

void screen_place_cursor(int row, int column) {
    screen.cursor_row = row;
    screen.cursor_column = column;
}

void stop_keeping_cells() {
    cells_kept = false;
}

bool keeping_cells() {
    return cells_kept;
}

}  // namespace kestrune
