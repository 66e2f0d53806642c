/*
 * Asks once whether standard input and output are terminals and keeps both answers for later
 * queries, which read false until start_console has run.
 */
#include "services/terminal.h"

#include <unistd.h>

namespace kestrune {
namespace {

bool input_console = false;
bool output_console = false;

}  // namespace

void start_console() {
    input_console = ::isatty(STDIN_FILENO) == 1;
    output_console = ::isatty(STDOUT_FILENO) == 1;
}

void finish_console() {}

bool input_is_console() { return input_console; }
bool output_is_console() { return output_console; }

void draw_screen() {}
void set_cursor_shape(cursor_shape) {}
void ring_bell() {}

void transcript_write(std::string_view chars) {
    if (::write(STDOUT_FILENO, chars.data(), chars.size()) < 0) return;
}

int read_input_byte(int) {
    // Unsigned, so byte 0xFF returns as 255, not -1; end of input and a failed read both give
    // input_ended.
    unsigned char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) == 1 ? byte : input_ended;
}

void discard_pending_input() {}
void act_on_pending_signal() {}

}  // namespace kestrune
