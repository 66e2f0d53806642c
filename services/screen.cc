#include "services/screen.h"

#include <unistd.h>

namespace kestrune {

// Until the screen model exists, items go straight to the standard output.
void clear_screen() {}
void move_cursor(int, int) {}
void set_colour(int) {}
void screen_write(std::string_view chars, bool) {
    if (::write(STDOUT_FILENO, chars.data(), chars.size()) < 0) return;
}
void screen_line_end() {
    if (::write(STDOUT_FILENO, "\r\n", 2) < 0) return;
}

}  // namespace kestrune
