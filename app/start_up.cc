#include "app/start_up.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"

namespace kestrune {
namespace {

[[noreturn]] void start_up_failure(std::string_view code, std::string_view description) {
    auto put = [](std::string_view text) {
        if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return;
    };
    put("\r\nrun-time error ");
    put(code);
    put("\r\n");
    put(description);
    put("\r\n");
    std::_Exit(255);
}

// A closed descriptor 0, 1 or 2 would be handed to the next file opened, and data.out could
// then receive screen text; /dev/null keeps them taken.
void fill_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) start_up_failure("R6002", "- standard streams unavailable");
    }
}

}  // namespace

void make_start_up_checks() {
    fill_standard_streams();
    set_extended_precision();
    start_console();
}

}  // namespace kestrune
