#include "services/console/screen_text.h"

#include "services/console/screen.h"
#include "services/console/transcript.h"

namespace kestrune {

void screen_write_item(std::string_view chars) {
    const std::size_t columns_left =
        static_cast<std::size_t>(pending_column - screen.cursor_column);
    if (chars.size() > columns_left && screen.cursor_column != 1) screen_line_end();
    screen_write_at_cursor(chars);
}

void screen_write_at_cursor(std::string_view chars) {
    // Most items end on the row they start on: their cells are written in one pass, and the
    // transcript gets them in one piece.
    const int column = screen.cursor_column;
    if (column != pending_column &&
        chars.size() <= static_cast<std::size_t>(pending_column - column)) {
        if (keeping_cells()) {
            screen_cell* cell = &screen.cells[screen.cursor_row][column];
            for (const char c : chars)
                *cell++ = {static_cast<unsigned char>(c), screen.attribute};
        }
        screen.cursor_column = column + static_cast<int>(chars.size());
        transcript_write(chars);
        return;
    }
    // The transcript gets the characters in runs, with a line end wherever the pending column
    // broke the run.
    std::size_t run_start = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        if (screen.cursor_column == pending_column) {
            transcript_write(chars.substr(run_start, k - run_start));
            transcript_write("\r\n");
            run_start = k;
        }
        screen_put_character(static_cast<unsigned char>(chars[k]));
    }
    transcript_write(chars.substr(run_start));
}

void screen_line_end() {
    screen_next_line();
    transcript_write("\r\n");
}

}  // namespace kestrune
