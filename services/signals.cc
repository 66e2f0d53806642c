// A handler only records its signal and writes a byte to the wake-up pipe; every wait of the run
// (a key, room in a full pipe or terminal) polls that pipe beside its own descriptor, so that a
// recorded signal is seen at once, and the run ends at its next safe point, where no line or
// block is half written.
#include "services/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace kestrune {
namespace {

struct signal_state {
    bool started;
    int wake_pipe[2];  // the handlers write a byte to [1]; the waits poll [0]
};

signal_state signals{false, {-1, -1}};

// Written by the handlers.
volatile sig_atomic_t recorded_signal = 0;  // the signal that ends the run, 0 while none
volatile sig_atomic_t output_lost = 0;      // the standard output refused some of its text

// Once an ending signal is recorded, all the output that still waits for room shares this much
// time: the terminal's hand-back and the transcript's rest are worth a moment, a stalled reader
// is not, and the run ends within it however many lines it still writes.
constexpr int ending_wait_ms = 200;
volatile sig_atomic_t ending_wait_left_ms = ending_wait_ms;

// Waits for room in what is left of the ending's time; once that is spent, only room that is
// already there counts. A wait that times out spends all of it, also where the clock stands
// still (faketime holds it).
bool wait_in_ending_time(int fd) {
    const int left = std::max(0, static_cast<int>(ending_wait_left_ms));
    const long long started = now_ms();
    pollfd watched = {fd, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, left);
    const long long spent = ready > 0 ? now_ms() - started : left;
    ending_wait_left_ms = static_cast<int>(std::max<long long>(0, left - spent));
    return ready > 0;
}

void drain_wake_pipe() {
    char bytes[16];
    while (::read(signals.wake_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
}

// In every mode, redirected or not: left at their default action, these signals could end the
// process inside the writing of a line or a block and leave it torn in the file. SIGINT comes
// only from outside (a Ctrl-C typed at the terminal while the input is redirected, or kill): in
// raw mode the key is a byte of the input. SIGKILL and SIGSTOP cannot be caught, the two
// real-time signals below SIGRTMIN are the C library's own, and SIGSYS and SIGTRAP, which are
// also faults of the program itself, are the console's. Not restarting: a write blocked on a
// full pipe or a stopped terminal returns, and the run ends instead of waiting for ever.
constexpr int recorded_signals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGINT,    SIGALRM,
                                    SIGUSR1, SIGUSR2,   SIGPROF, SIGVTALRM, SIGXCPU,
                                    SIGPWR,  SIGSTKFLT, SIGIO};

bool is_recorded_signal(int signal_number) {
    return std::find(std::begin(recorded_signals), std::end(recorded_signals), signal_number) !=
               std::end(recorded_signals) ||
           (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}

void install_recording_handlers() {
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (is_recorded_signal(signal_number) && !ignored_at_start(signal_number))
            install_signal_handler(signal_number, record_ending_signal, 0);
    }
}

// Once the run is ending, no write may stop it: with SIGTTOU blocked, a terminal that stops the
// output of a background run (stty tostop) takes the write instead of stopping the process.
void hold_off_terminal_stops() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
}

}  // namespace

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void start_signals() {
    if (signals.started) return;
    signals.started = true;
    if (::pipe2(signals.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        signals.wake_pipe[0] = -1;
        signals.wake_pipe[1] = -1;
    }
    // A file size limit must become "Disk full", and a closed pipe on the standard output must
    // not end the generation of the files.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    install_recording_handlers();
}

bool is_ending_signal(int signal_number) {
    return is_recorded_signal(signal_number) || signal_number == SIGSYS || signal_number == SIGTRAP;
}

void record_ending_signal(int signal_number) {
    recorded_signal = signal_number;
    wake_signal_wait();
}

void wake_signal_wait() {
    const int saved_errno = errno;
    const char byte = 0;
    if (signals.wake_pipe[1] >= 0 && ::write(signals.wake_pipe[1], &byte, 1) < 0) {
        // A full pipe already wakes the wait.
    }
    errno = saved_errno;
}

int pending_signal() {
    return recorded_signal;
}

bool termination_pending() {
    return recorded_signal != 0;
}

wait_outcome wait_for_descriptor(int fd, short events, int timeout_ms) {
    // A negative descriptor is passed over by poll.
    pollfd watched[2] = {{fd, events, 0}, {signals.wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout_ms);
    if (ready == 0) return wait_outcome::timed_out;
    if (ready < 0) return errno == EINTR ? wait_outcome::woken : wait_outcome::failed;
    if (watched[1].revents & POLLIN) drain_wake_pipe();
    return watched[0].revents != 0 ? wait_outcome::ready : wait_outcome::woken;
}

bool wait_for_output_room(int fd) {
    for (;;) {
        if (termination_pending()) return false;
        const wait_outcome outcome = wait_for_descriptor(fd, POLLOUT, -1);
        if (outcome == wait_outcome::failed) return true;  // the write that follows tells why
        if (outcome == wait_outcome::ready) return !termination_pending();
    }
}

// Each write follows a poll that found room and asks for no more than a pipe then takes
// without blocking, so that a full pipe, a stopped terminal and a non-blocking standard output
// all get the whole text. An ending signal ends the wait, and a write that blocks anyway is cut
// short by it (the handlers are not restarting); the text is then given up, since the run is
// ending.
std::size_t write_all(int fd, const char* bytes, std::size_t length) {
    constexpr std::size_t room_after_poll = 4096;  // PIPE_BUF
    std::size_t done = 0;
    while (done < length) {
        if (!wait_for_output_room(fd)) {
            hold_off_terminal_stops();
            if (!wait_in_ending_time(fd)) break;
        }
        const ssize_t written = ::write(fd, bytes + done, std::min(length - done, room_after_poll));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written <= 0) {
            output_lost = 1;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

bool standard_output_lost() {
    return output_lost != 0;
}

int exit_status() {
    return standard_output_lost() ? 1 : 0;
}

// A disk's file takes a write at once or refuses it: a wait for room would only cost a poll.
void write_all_unwaited(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            output_lost = 1;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void install_signal_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

bool ignored_at_start(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void take_default_action(int signal_number) {
    install_signal_handler(signal_number, SIG_DFL, 0);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
}

void end_by_signal(int signal_number) {
    take_default_action(signal_number);
    std::_Exit(128 + signal_number);
}

}  // namespace kestrune
