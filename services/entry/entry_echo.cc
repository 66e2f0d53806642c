#include "services/entry/entry_echo.h"

#include "services/console/screen.h"

namespace kestrune {
namespace {

// Rows that scrolled away since the last look move the line's start up with them.
void follow_scrolls(entry_echo& echo) {
    const unsigned long scrolled = screen.scroll_count - echo.scrolls;
    echo.start_row -= static_cast<int>(scrolled);
    echo.scrolls = screen.scroll_count;
}

// The screen place of a line position. A position at the start of a row that the line has not
// reached yet is the pending column of the row before: the next echo's line end goes down (and
// scrolls from row 24) only when a character is actually written there.
void place_at(const entry_echo& echo, int position, bool pending_form) {
    const int offset = echo.start_column - 1 + position;
    int row = echo.start_row + offset / screen_columns;
    int column = offset % screen_columns + 1;
    if (pending_form && offset > 0 && column == 1) {
        row -= 1;
        column = pending_column;
    }
    screen_place_cursor(row, column);
}

int first_difference(const entry_line& before, const entry_line& after) {
    const int common = before.length < after.length ? before.length : after.length;
    int p = 0;
    while (p < common && before.chars[p] == after.chars[p])
        ++p;
    return p;
}

}  // namespace

void begin_echo(entry_echo& echo) {
    echo.start_row = screen.cursor_row;
    echo.start_column = screen.cursor_column;
    echo.shown_length = 0;
    echo.scrolls = screen.scroll_count;
}

void show_entry_change(entry_echo& echo, const entry_line& before, const entry_line& after) {
    const int from = first_difference(before, after);
    const int end = after.length > echo.shown_length ? after.length : echo.shown_length;
    if (from < end) {
        follow_scrolls(echo);
        place_at(echo, from, true);
        for (int p = from; p < end; ++p) {
            screen_put_character(p < after.length ? after.chars[p]
                                                  : static_cast<unsigned char>(' '));
        }
        echo.shown_length = after.length;
    }
    place_entry_cursor(echo, after.cursor, after.length);
}

void place_entry_cursor(entry_echo& echo, int position, int length) {
    follow_scrolls(echo);
    place_at(echo, position, position == length);
}

}  // namespace kestrune
