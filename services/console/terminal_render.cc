#include "services/console/terminal_render.h"

#include <algorithm>
#include <cstring>

#include "services/console/glyphs.h"

// Sequences used:
//   ESC [ r ; c H      cursor position          ESC [ 2 J        erase the terminal
//   ESC [ 0 ; ... m    attributes from scratch  ESC [ t ; b r    scroll margins (ESC [ r: none)
//   ESC [ n S          scroll up n rows         ESC [ ? 7 l / h  autowrap off / on
//   ESC [ ? 25 l / h   cursor hidden / shown    ESC [ n SP q     cursor shape (0 the default)
//   ESC ] 2 ; text BEL window title             ESC [ 22 / 23 ; 0 t  title saved / put back

namespace kestrune {
namespace {

// Console colour numbers (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr int terminal_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

template <std::size_t capacity>
void put(sequence_text<capacity>& out, std::string_view text) {
    std::memcpy(out.bytes + out.length, text.data(), text.size());
    out.length += text.size();
}

template <std::size_t capacity>
void put_number(sequence_text<capacity>& out, int value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        out.bytes[out.length++] = digits[--count];
}

template <std::size_t capacity>
void put_move(sequence_text<capacity>& out, int row, int column) {
    put(out, "\x1b[");
    put_number(out, row);
    put(out, ";");
    put_number(out, column);
    put(out, "H");
}

void put_attribute(draw_text& out, unsigned char attribute) {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    put(out, "\x1b[0;");
    if (attribute & 128) put(out, "5;");
    put_number(out, (foreground >= 8 ? 90 : 30) + terminal_colour[foreground & 7]);
    put(out, ";");
    put_number(out, 40 + terminal_colour[background]);
    put(out, "m");
}

void put_glyph(draw_text& out, unsigned char character, bool utf8) {
    if (utf8) {
        out.length +=
            static_cast<std::size_t>(encode_utf8(glyph_of(character), out.bytes + out.length));
    } else {
        out.bytes[out.length++] = plain_glyph_of(character);
    }
}

bool same_cell(screen_cell a, screen_cell b) {
    return a.character == b.character && a.attribute == b.attribute;
}

bool is_ascii_glyph(unsigned char character) {
    return character >= 32 && character < 127;
}

// Cells of a text-window row that differ from a row of the view.
int count_changes(const screen_model& model, int model_row, const terminal_view& view, int view_row,
                  int columns) {
    if (!view.row_known[view_row]) return columns;
    int changes = 0;
    for (int column = 1; column <= columns; ++column) {
        if (!same_cell(model.cells[model_row][column], view.shown[view_row][column])) ++changes;
    }
    return changes;
}

// When the model scrolled fewer times than the window has rows since the last draw, the
// terminal can scroll the rows it shows instead of having them redrawn, provided that saves
// cells (after a clear and a new text it does not).
void scroll_when_cheaper(const screen_model& model, terminal_view& view, int rows, int columns,
                         draw_text& out) {
    const int window = std::min(text_window_rows, rows);
    const unsigned long scrolled = model.scroll_count - view.scroll_count;
    view.scroll_count = model.scroll_count;
    if (scrolled == 0 || scrolled >= static_cast<unsigned long>(window)) return;
    const int shift = static_cast<int>(scrolled);
    int in_place = 0;
    int shifted = shift * columns;
    for (int row = 1; row <= window; ++row) {
        in_place += count_changes(model, row, view, row, columns);
        if (row + shift <= window) shifted += count_changes(model, row, view, row + shift, columns);
    }
    constexpr int scroll_cost_in_cells = 16;
    if (shifted + scroll_cost_in_cells >= in_place) return;

    put(out, "\x1b[1;");
    put_number(out, window);
    put(out, "r\x1b[");
    put_number(out, shift);
    put(out, "S\x1b[r");
    for (int row = 1; row + shift <= window; ++row) {
        std::memcpy(view.shown[row], view.shown[row + shift], sizeof(view.shown[row]));
        view.row_known[row] = view.row_known[row + shift];
    }
    for (int row = window - shift + 1; row <= window; ++row)
        view.row_known[row] = false;
    view.at_row = 1;  // resetting the margins homes the cursor
    view.at_column = 1;
}

// A short run of unchanged cells in the attribute in force costs less to write again than a
// cursor move over it.
bool rewrite_gap(const screen_model& model, terminal_view& view, int row, int column,
                 draw_text& out) {
    constexpr int longest_gap = 4;
    if (view.at_row != row || view.at_column < 1 || column <= view.at_column) return false;
    if (column - view.at_column > longest_gap) return false;
    for (int gap = view.at_column; gap < column; ++gap) {
        const screen_cell cell = model.cells[row][gap];
        if (cell.attribute != view.sgr_attribute || !is_ascii_glyph(cell.character)) return false;
    }
    for (int gap = view.at_column; gap < column; ++gap) {
        out.bytes[out.length++] = static_cast<char>(model.cells[row][gap].character);
    }
    return true;
}

void draw_cell(const screen_model& model, terminal_view& view, int row, int column,
               draw_text& out) {
    const screen_cell cell = model.cells[row][column];
    if (view.at_row != row || view.at_column != column) {
        if (!rewrite_gap(model, view, row, column, out)) put_move(out, row, column);
    }
    if (cell.attribute != view.sgr_attribute) {
        put_attribute(out, cell.attribute);
        view.sgr_attribute = cell.attribute;
    }
    put_glyph(out, cell.character, view.utf8);
    view.shown[row][column] = cell;
    view.at_row = row;
    // With autowrap off the cursor stays on the last column after writing there.
    view.at_column = column < view.columns ? column + 1 : column;
}

void place_cursor(const screen_model& model, cursor_shape shape, terminal_view& view, int rows,
                  int columns, draw_text& out) {
    if (shape == cursor_shape::hidden) {
        if (!view.shape_known || view.shape_shown != cursor_shape::hidden) put(out, "\x1b[?25l");
    } else {
        // The pending column shows the cursor on column 80.
        const int row = std::min(model.cursor_row, rows);
        const int column = std::min(std::min(model.cursor_column, screen_columns), columns);
        if (view.at_row != row || view.at_column != column) {
            put_move(out, row, column);
            view.at_row = row;
            view.at_column = column;
        }
        if (!view.shape_known || view.shape_shown != shape) {
            put(out, shape == cursor_shape::insert ? "\x1b[1 q" : "\x1b[3 q");
            put(out, "\x1b[?25h");
        }
    }
    view.shape_known = true;
    view.shape_shown = shape;
}

// One line of the notice at column 1 of the row, cut at the terminal's last column.
void put_notice_line(draw_text& out, int row, std::string_view text, int columns) {
    put_move(out, row, 1);
    put(out, text.substr(0, static_cast<std::size_t>(columns)));
}

// "columns x rows" of a size, as terminals state it.
void put_size(sequence_text<32>& text, int columns, int rows) {
    put_number(text, columns);
    put(text, " x ");
    put_number(text, rows);
}

}  // namespace

void render_size_notice(terminal_view& view, draw_text& out) {
    forget_terminal_view(view, view.rows, view.columns, view.utf8);
    put(out, "\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
    sequence_text<32> needed{};
    put(needed, "Needed: ");
    put_size(needed, screen_columns, screen_rows);
    sequence_text<32> has{};
    put(has, "Now:    ");
    put_size(has, view.columns, view.rows);
    const std::string_view lines[size_notice_rows] = {"Terminal too small", needed.view(),
                                                      has.view()};
    for (int row = 1; row <= std::min(size_notice_rows, view.rows); ++row)
        put_notice_line(out, row, lines[row - 1], view.columns);
    view.notice = true;
}

void forget_terminal_view(terminal_view& view, int rows, int columns, bool utf8) {
    view = terminal_view{};
    view.rows = rows;
    view.columns = columns;
    view.utf8 = utf8;
    view.sgr_attribute = -1;
}

void render_screen(const screen_model& model, cursor_shape shape, terminal_view& view,
                   draw_text& out) {
    const int rows = std::min(screen_rows, view.rows);
    const int columns = std::min(screen_columns, view.columns);
    if (!view.entered) {
        put(out, "\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
        view.entered = true;
        view.notice = false;
        view.shape_known = true;
        view.shape_shown = cursor_shape::hidden;
        view.sgr_attribute = -1;
        view.at_row = 1;
        view.at_column = 1;
        view.scroll_count = model.scroll_count;
    }
    scroll_when_cheaper(model, view, rows, columns, out);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (view.row_known[row] &&
                same_cell(model.cells[row][column], view.shown[row][column])) {
                continue;
            }
            draw_cell(model, view, row, column, out);
        }
        view.row_known[row] = true;
    }
    place_cursor(model, shape, view, rows, columns, out);
}

namespace {

// The last row of the model with something on it; the cursor's row is in use once something
// stands left of the cursor.
int last_row_in_use(const screen_model& model) {
    int last_row = model.cursor_column > 1 ? model.cursor_row : 0;
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const screen_cell cell = model.cells[row][column];
            const bool blank =
                cell.character == ' ' || cell.character == 0 || cell.character == 255;
            if (!blank || (cell.attribute & 0x70) != 0) last_row = row;
        }
    }
    return last_row;
}

}  // namespace

void render_leave(const screen_model& model, const terminal_view& view, leave_text& out) {
    if (!view.entered && !view.notice) return;
    put(out, "\x1b[0m\x1b[0 q\x1b[?7h");
    const int last_row = view.notice ? size_notice_rows : last_row_in_use(model);
    const int rows = std::min(screen_rows, view.rows);
    if (last_row + 1 <= rows) {
        put_move(out, last_row + 1, 1);
    } else {
        put_move(out, rows, 1);
        put(out, "\r\n");
    }
    put(out, "\x1b[?25h");
}

void render_progress_title(int sample, int samples, title_text& out) {
    out.length = 0;
    put(out, "\x1b]2;kestrune: sample ");
    put_number(out, sample);
    put(out, " of ");
    put_number(out, samples);
    put(out, "\a");
}

}  // namespace kestrune
