// The console as the process found it: whether standard input and output are terminals, the
// raw mode of an interactive run, drawing the screen model, the bytes of the input and the keys
// they make, job control, and handing the terminal back when the process ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "services/console/keys.h"
#include "services/console/screen_cells.h"

namespace kestrune {

// Decides once, at start, whether each stream is the console, and takes the terminal.
void start_console();

// Draws what is pending, restores the terminal and leaves the cursor below the last row used.
void finish_console();

// Whether the standard input is a terminal; while a script is set, whether it is keyed.
[[nodiscard]] bool input_is_console();
// Whether the standard output is a terminal. With the input a terminal and the output
// redirected, the screen is still drawn, on the input's terminal, beside the transcript.
[[nodiscard]] bool output_is_console();

// Bytes that stand in for the standard input, for driving the entry without a terminal (the
// input fuzzer): while bytes is set, read_input_byte takes them in order and gives input_ended
// after the last, and a keyed script is decoded as the bytes a terminal sends for its keys.
struct input_script {
    const unsigned char* bytes;  // nullptr: the standard input itself
    std::size_t length;
    std::size_t next;  // the next byte to give
    bool keyed;        // read as a terminal's keys, not as a redirected input
};
extern input_script scripted_input;

// Whether the locale's charset is UTF-8: the screen's glyphs are drawn as UTF-8
// (services/console/glyphs.h maps them), and typed non-ASCII characters arrive as UTF-8. Set by
// start_console when either stream is a terminal.
[[nodiscard]] bool console_uses_utf8();

// Draws the cells that changed since the last draw, and the cursor, in one write (nothing when
// the output is redirected). read_input_byte draws by itself before it waits.
void draw_screen();

// The cursor shape (services/console/screen_cells.h); a change is drawn at once.
void set_cursor_shape(cursor_shape shape);

// The console's beep (BEL on a terminal; nothing in a transcript).
void ring_bell();

// The run's progress in the terminal's window title, "kestrune: sample 241 of 3000", shown with
// the next draw; nothing when no screen is drawn. The terminal's own title comes back when the
// terminal is handed back.
void show_progress_in_title(float sample_number, float sample_count);

// The next byte of the standard input, 0..255; input_timed_out when timeout_ms (-1: wait for
// ever, 0: only a byte already there) passed first; input_ended at the end of a redirected
// input, on a read error or when the terminal hangs up. Draws the screen before it waits.
// A recorded termination signal is acted on while waiting.
int read_input_byte(int timeout_ms);

// The next key: on a terminal decoded from its sequences (services/console/key_decoder.h), on
// a redirected input the next byte. input_ended at the end of a redirected input or on a read
// error. On a UTF-8 terminal, typed characters that a glyph of the screen shows come as that
// byte.
int read_key_code();

// Drops a byte that read_key_code read ahead, with the keys typed ahead.
void forget_read_ahead();

// Discards the keys typed ahead on a terminal.
void discard_pending_input();

// A safe point: when a signal that ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1,
// SIGALRM, SIGXCPU and the others of its kind) has been recorded, restore the terminal and end
// the process by that signal; otherwise, after a continue outside the terminal's foreground,
// take raw mode again, stopping on SIGTTOU until the run is in the foreground. Called where a
// line of data.out or a block of stats.out is finished and closed; read_input_byte calls it too.
void act_on_pending_signal();

}  // namespace kestrune
