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

}  // namespace kestrune
