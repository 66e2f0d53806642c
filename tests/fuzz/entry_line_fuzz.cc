// Arbitrary key bytes given to the entry, on the screen model without a terminal. The first byte
// picks the entry's row and whether the bytes come as a terminal's keys (decoded from their
// sequences) and are drawn as UTF-8; the second picks the prompt; the rest are the keys.
//
// First the editor's pieces one key at a time (decoder, line editor, echo, renderer), checking
// after every key: the line holds at most 255 characters with its cursor inside it, the screen
// shows the line where the entry began and the screen cursor at the line's cursor, inside the
// screen; and the terminal update, drawn after every 16th key and at each entry's end, holds
// glyphs and the renderer's sequences only.
// Then the same bytes, followed by three Enters, through the real number entry: every entry
// must end with a value and the cursor inside the screen. Ctrl-C is left out there, since the
// break ends the process.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "services/console/key_decoder.h"
#include "services/console/screen.h"
#include "services/console/screen_text.h"
#include "services/console/terminal.h"
#include "services/console/terminal_render.h"
#include "services/entry/entry_echo.h"
#include "services/entry/entry_line.h"
#include "services/entry/number_input.h"
#include "tests/support/terminal_stream.h"

namespace {

using namespace kestrune;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s (cursor %d,%d)\n", what, screen.cursor_row, screen.cursor_column);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

constexpr std::string_view prompts[] = {
    "",
    "Enter the number of samples  :  ",
    // Ends in column 79 and column 80: "? " wraps, the entry starts on the next row or in the
    // pending column.
    "Population Correlation between X 1  and  X 2 :  ...............................",
    "Population Correlation between X 1  and  X 2 :  ................................",
};

terminal_view view;
draw_text update;
unsigned char script[1 << 16];

void check_cursor_inside_screen() {
    check(screen.cursor_row >= 1 && screen.cursor_row <= screen_rows, "cursor row off the screen");
    check(screen.cursor_column >= 1 && screen.cursor_column <= pending_column,
          "cursor column off the screen");
}

// The line as the screen shows it, and the screen cursor at the line's cursor.
void check_echo(const entry_echo& echo, const entry_line& line) {
    check(line.length >= 0 && line.length <= entry_capacity, "line longer than 255");
    check(line.cursor >= 0 && line.cursor <= line.length, "line cursor outside the line");
    check_cursor_inside_screen();
    const int start_row = echo.start_row - static_cast<int>(screen.scroll_count - echo.scrolls);
    check(start_row >= 1, "entry start scrolled off the screen");
    const int start_offset = echo.start_column - 1;
    for (int p = 0; p < line.length; ++p) {
        const int offset = start_offset + p;
        const int row = start_row + offset / screen_columns;
        check(row <= text_window_rows, "line below the text window");
        if (screen.cells[row][offset % screen_columns + 1].character != line.chars[p]) {
            fail("screen does not show the line");
        }
    }
    const int at = (screen.cursor_row - start_row) * screen_columns + screen.cursor_column - 1;
    check(at - start_offset == line.cursor, "screen cursor not at the line's cursor");
}

void check_update(bool utf8) {
    update.length = 0;
    render_screen(screen, cursor_shape::overwrite, view, update);
    const kestrune::testing::stray_byte stray =
        kestrune::testing::find_stray_byte(update.view(), utf8);
    if (stray.why != nullptr) fail(stray.why);
}

void start_at(int row, std::string_view prompt) {
    clear_screen();
    move_cursor(row, 1);
    screen_write_at_cursor(prompt);
    screen_write_at_cursor("? ");
}

void edit_key_by_key(const std::uint8_t* keys, std::size_t size, int row, std::string_view prompt,
                     bool keyed, bool utf8) {
    forget_terminal_view(view, screen_rows, screen_columns, utf8);
    start_at(row, prompt);
    entry_line line{};
    entry_echo echo{};
    start_entry(line);
    begin_echo(echo);
    key_decoder decoder{};
    for (std::size_t k = 0; k <= size; ++k) {
        int key = 0;
        if (k == size) {
            if (decoder.length == 0) break;
            key = decode_key_byte(decoder, input_timed_out);
        } else if (!keyed) {
            key = keys[k];
        } else if (decoder.length == 0 && keys[k] == 127) {
            key = key_backspace;  // the Backspace key's DEL, as the keyboard reads it
        } else {
            key = decode_key_byte(decoder, keys[k]);
        }
        if (key == key_pending) continue;
        const entry_line before = line;
        const edit_result result = edit_entry(line, key);
        if (result == edit_result::editing || result == edit_result::bell) {
            show_entry_change(echo, before, line);
        }
        check_echo(echo, line);
        const bool ends = result == edit_result::entry_done || result == edit_result::break_key;
        // Drawing compares every cell: after some keys only, which keeps the fuzzer fast.
        if (ends || k % 16 == 0 || k + 1 >= size) check_update(utf8);
        if (ends) {
            screen_line_end();
            screen_write_at_cursor("? ");
            start_entry(line);
            begin_echo(echo);
        }
    }
}

void enter_numbers(const std::uint8_t* keys, std::size_t size, int row, std::string_view prompt,
                   bool keyed) {
    std::size_t length = 0;
    for (std::size_t k = 0; k < size; ++k)
        script[length++] = keys[k] == 3 ? 'x' : keys[k];
    // One Enter may end a pending sequence, the next a rejected line, the last an empty one.
    for (int k = 0; k < 3; ++k)
        script[length++] = '\r';
    clear_screen();
    move_cursor(row, 1);
    scripted_input = {script, length, 0, keyed};
    while (scripted_input.next < scripted_input.length) {
        const float value = input_number(prompt);
        check(std::isfinite(value), "entry gave a value that is not finite");
        check_cursor_inside_screen();
        check(screen.cursor_column == 1, "entry did not end at column 1");
    }
    scripted_input = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > sizeof(script) - 3) return 0;
    const bool keyed = (data[0] & 1) != 0;
    const bool utf8 = (data[0] & 2) != 0;
    const int row = (data[0] >> 2) % text_window_rows + 1;
    const std::string_view prompt = prompts[data[1] % std::size(prompts)];
    edit_key_by_key(data + 2, size - 2, row, prompt, keyed, utf8);
    enter_numbers(data + 2, size - 2, row, prompt, keyed);
    return 0;
}
