#include "services/entry/number_input.h"

#include "services/console/screen_text.h"
#include "services/console/terminal.h"
#include "services/console/transcript.h"
#include "services/entry/entry_echo.h"
#include "services/entry/entry_line.h"
#include "services/errors.h"
#include "services/numbers/number_scan.h"

namespace kestrune {
namespace {

entry_line line{};  // the entry being edited
entry_echo echo{};  // where it stands on the screen

void show_cursor_for(const entry_line& entry) {
    set_cursor_shape(entry.insert_mode ? cursor_shape::insert : cursor_shape::overwrite);
}

// What the screen shows of the entry also goes to the transcript of a redirected output.
void end_editing() {
    set_cursor_shape(cursor_shape::hidden);
    transcript_write(entry_text(line));
}

// Edits the entry line until Enter; the cursor stays where Enter found it.
void read_entry_line() {
    start_entry(line);
    begin_echo(echo);
    for (;;) {
        // The wait for the byte draws the screen first.
        show_cursor_for(line);
        const int key = read_key_code();
        if (key == input_ended) {
            end_editing();
            stop_with_error(error_input_past_end);
        }
        const entry_line before = line;
        switch (edit_entry(line, key)) {
            case edit_result::editing:
                show_entry_change(echo, before, line);
                break;
            case edit_result::bell:
                // A Tab that meets the full line has stored the blanks that fitted.
                show_entry_change(echo, before, line);
                ring_bell();
                break;
            case edit_result::entry_done:
                end_editing();
                return;
            case edit_result::break_key:
                place_entry_cursor(echo, line.length, line.length);
                end_editing();
                break_stop();
        }
    }
}

std::string_view message_of(entry_outcome outcome) {
    return outcome == entry_outcome::overflow ? error_message(error_overflow) : "Type mismatch";
}

}  // namespace

float input_number(std::string_view prompt) {
    for (;;) {
        // The prompt and "? " continue at the cursor; no line end is put before them.
        screen_write_at_cursor(prompt);
        screen_write_at_cursor("? ");
        read_entry_line();
        screen_line_end();
        const entry_value entry = convert_entry(entry_text(line));
        if (entry.outcome == entry_outcome::number) return entry.value;
        if (entry.outcome != entry_outcome::not_a_number) {
            screen_line_end();
            screen_write_item(message_of(entry.outcome));
        }
        screen_line_end();
        screen_write_item("Redo from start");
        screen_line_end();
    }
}

}  // namespace kestrune
