// Drives the screen and the terminal layer from outside the tests: the mode named by the first
// argument writes its screens, and the terminal modes wait for a key, so that a test sees the
// console (or the transcript) and can signal the process while it waits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "services/console/screen.h"
#include "services/console/screen_text.h"
#include "services/console/terminal.h"

using namespace kestrune;

namespace {

void write_line(std::string_view text) {
    screen_write_item(text);
    screen_line_end();
}

void write_number_line(const char* label, int value) {
    char text[80];
    const int length = std::snprintf(text, sizeof(text), "%s %d", label, value);
    write_line(std::string_view(text, static_cast<std::size_t>(length)));
}

// A file of its own that shows the run got this far: pid, status, before and after in the working
// directory belong to the terminal pane's run script.
void note_done() {
    FILE* file = std::fopen("done", "w");
    if (file == nullptr) return;
    std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
    std::fclose(file);
}

void show_status_line() {
    move_cursor(1, 60);
    set_colour(31);
    screen_write_item(" *** Please wait *** ");
    screen_line_end();
    set_colour(7);
}

// Several screens, scrolled, then a last one with the status line, colours and glyphs.
void show_screens() {
    for (int screen_number = 1; screen_number <= 3; ++screen_number) {
        clear_screen();
        for (int line = 1; line <= 40; ++line)
            write_number_line("scrolled line", line);
        draw_screen();
    }
    clear_screen();
    show_status_line();
    move_cursor(3, 1);
    screen_write_item("colours:");
    for (int colour = 1; colour <= 15; ++colour) {
        set_colour(colour);
        screen_write_item("#");
    }
    set_colour(7);
    screen_line_end();
    screen_write_item("glyphs:\x01\x03\xb0\xdb\x7f\x1b[31m\x07\x0d\x0a|");
    screen_line_end();
    move_cursor(10, 1);
    screen_write_item("waiting");
}

void transcript_sequence() {
    clear_screen();
    show_status_line();  // fits exactly, ends with its line end
    move_cursor(2, 61);
    screen_write_item(" *** Please wait *** ");  // a line end first
    screen_line_end();
    move_cursor(0, 79);
    screen_write_item(" 5 ");      // free format at column 79: a line end first
    screen_write_at_cursor("ab");  // through a template: no fit test
    screen_line_end();
    screen_write_item("");
    screen_line_end();
    screen_write_item(
        "0123456789012345678901234567890123456789012345678901234567890123456789012345678X");
    screen_write_item("Y");  // from the pending column: one line end
    ring_bell();
    screen_put_character('Z');  // the line editor's echo is not in the transcript
    screen_line_end();
    move_cursor(25, 1);
    screen_write_item("last");
    screen_line_end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string_view mode = argv[1];
    start_console();
    if (mode == "move_row_26") move_cursor(26, 1);
    if (mode == "move_column_81") move_cursor(1, 81);
    if (mode == "move_row_negative") move_cursor(-1, 1);
    if (mode == "colour_32") set_colour(32);
    if (mode == "colour_negative") set_colour(-1);
    if (mode == "transcript") {
        transcript_sequence();
        note_done();  // shows that the run got past every write
    }
    if (mode == "wait") {
        show_screens();
        const int key = read_input_byte(-1);
        move_cursor(11, 1);
        write_number_line("key", key);
    }
    finish_console();
    return 0;
}
