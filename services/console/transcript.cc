#include "services/console/transcript.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

struct transcript_state {
    bool kept;       // the output is redirected and the console has started
    char text[512];  // transcript text not yet written
    std::size_t length;
};

transcript_state transcript{};

// Output that waits for room, when a termination signal is recorded, only this long: the
// terminal's hand-back and the transcript's rest are worth a moment, a stalled reader is not.
constexpr int ending_wait_ms = 200;

volatile sig_atomic_t output_lost = 0;  // the standard output refused some of its text

// The termination signals as the console records them (watch_termination_signals).
int signal_pipe = -1;                                   // their handlers write a byte here
const volatile sig_atomic_t* pending_signal = nullptr;  // the signal waiting to be acted on

void drain_signal_pipe() {
    char bytes[16];
    while (::read(signal_pipe, bytes, sizeof(bytes)) > 0) {
    }
}

}  // namespace

bool termination_pending() {
    return pending_signal != nullptr && *pending_signal != 0;
}

void watch_termination_signals(int pipe_to_watch, const volatile sig_atomic_t* pending) {
    signal_pipe = pipe_to_watch;
    pending_signal = pending;
}

bool wait_for_output_room(int fd) {
    for (;;) {
        if (termination_pending()) return false;
        // A negative descriptor is passed over by poll.
        pollfd watched[2] = {{fd, POLLOUT, 0}, {signal_pipe, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno != EINTR) return true;  // the write that follows tells why
        if (ready > 0 && (watched[1].revents & POLLIN)) drain_signal_pipe();
        if (ready > 0 && watched[0].revents != 0) return !termination_pending();
    }
}

// Each write follows a poll that found room and asks for no more than a pipe then takes
// without blocking, so that a full pipe, a stopped terminal and a non-blocking standard output
// all get the whole text. A termination signal ends the wait, and a write that blocks anyway is
// cut short by it (the handlers are not restarting); the text is then given up, since the run
// is ending.
void write_all(int fd, const char* bytes, std::size_t length) {
    constexpr std::size_t room_after_poll = 4096;  // PIPE_BUF
    while (length > 0) {
        if (!wait_for_output_room(fd)) {
            pollfd watched = {fd, POLLOUT, 0};
            if (::poll(&watched, 1, ending_wait_ms) <= 0) return;
        }
        const ssize_t written = ::write(fd, bytes, std::min(length, room_after_poll));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written <= 0) {
            output_lost = 1;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool standard_output_lost() {
    return output_lost != 0;
}

void start_transcript() {
    transcript.kept = true;
}

void flush_transcript() {
    write_all(STDOUT_FILENO, transcript.text, transcript.length);
    transcript.length = 0;
}

void transcript_write(std::string_view chars) {
    if (!transcript.kept) return;
    if (transcript.length + chars.size() > sizeof(transcript.text)) flush_transcript();
    if (chars.size() > sizeof(transcript.text)) {
        write_all(STDOUT_FILENO, chars.data(), chars.size());
        return;
    }
    std::memcpy(transcript.text + transcript.length, chars.data(), chars.size());
    transcript.length += chars.size();
    if (!chars.empty() && chars.back() == '\n') flush_transcript();
}

}  // namespace kestrune
