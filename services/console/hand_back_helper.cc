#include "services/console/hand_back_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrune {
namespace {

// The helper keeps the standard output alone: no descriptor of a file (nor its locks) outlives
// the run in it.
void keep_only_standard_output() {
    ::close(STDIN_FILENO);
    if (::close_range(STDERR_FILENO, ~0U, 0) != 0) {
        for (int fd = STDERR_FILENO; fd < 1024; ++fd)
            ::close(fd);
    }
}

// In the helper. It is outside the terminal's foreground once the run has ended, and a terminal
// that stops the output of such a process (stty tostop) must not stop it. Any signal, or a
// terminal that hangs up, ends it.
[[noreturn]] void write_and_end(const char* bytes, std::size_t length) {
    ::signal(SIGTTOU, SIG_IGN);
    keep_only_standard_output();
    while (length > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EAGAIN) {
            pollfd watched = {STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&watched, 1, -1) >= 0) continue;
        }
        if (written <= 0) ::_exit(0);
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
}

// Whether the process has stopped running (any state in /proc/PID/stat but R): the helper does
// nothing before its write that could make it sleep, so it then waits in the write, or it has
// ended. Without /proc there is nothing to look at: true.
bool stopped_running(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return true;
    text[got] = '\0';
    const char* name_end = std::strrchr(text, ')');  // the state follows the name and a blank
    if (name_end == nullptr || name_end[1] == '\0') return true;
    return name_end[2] != 'R';
}

}  // namespace

void write_when_output_resumes(const char* bytes, std::size_t length) {
    if (length == 0) return;
    const pid_t helper = ::fork();
    if (helper < 0) return;
    if (helper == 0) write_and_end(bytes, length);
    // At most 100 ms: a helper that has not begun its write by then is left to take its turn.
    for (int tries = 0; tries < 100 && !stopped_running(helper); ++tries) {
        timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace kestrune
