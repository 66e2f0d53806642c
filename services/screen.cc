#include "services/screen.h"

#include "services/terminal.h"

namespace kestrune {

screen_model screen{};

// Until the screen model exists, items go straight to the transcript.
void clear_screen() {}
void move_cursor(int, int) {}
void set_colour(int) {}
void screen_write(std::string_view chars, bool) { transcript_write(chars); }
void screen_line_end() { transcript_write("\r\n"); }
void screen_echo(unsigned char) {}
void screen_place_cursor(int, int) {}

}  // namespace kestrune
