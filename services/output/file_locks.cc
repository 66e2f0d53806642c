#include "services/output/file_locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// The wait watches the termination signals.
#include "services/signals.h"

namespace kestrune {
namespace {

// Another program's lock (and another run's, which holds its lock while it writes a line or a
// block) is waited for up to this long; then the run stops with "Permission denied".
constexpr long lock_wait_ns = 2'000'000'000;
// A blocked lock call is ended this often (by SIGURG from a timer), to count the time waited and
// to look at the termination signals: a signal that came just before the call would not end it.
constexpr long tick_ns = 50'000'000;
constexpr long ticks_to_wait = lock_wait_ns / tick_ns;

void end_blocked_call(int) {}

int tick_timer = -1;  // the kernel's timer, once made

// SIGURG is ignored by default and sent to this program by nothing else; taken without
// SA_RESTART, it ends the blocked lock call with EINTR. The timer is made and set through the
// system calls themselves, so that a preloaded library that fakes the clock (faketime, which
// freezes it for reproducible runs) neither stops nor stretches the ticks.
bool start_ticks() {
    if (tick_timer < 0) {
        install_signal_handler(SIGURG, end_blocked_call, 0);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGURG;
        int made = -1;
        if (::syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &made) != 0) return false;
        tick_timer = made;
    }
    const itimerspec every{{0, tick_ns}, {0, tick_ns}};
    return ::syscall(SYS_timer_settime, tick_timer, 0, &every, nullptr) == 0;
}

void stop_ticks() {
    const itimerspec none{};
    ::syscall(SYS_timer_settime, tick_timer, 0, &none, nullptr);
}

bool locks_unsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

// Linux keeps two lock families that do not see each other: flock locks, and the record locks,
// which the POSIX (fcntl F_SETLK, lockf) and the open-file-description kinds share. The file is
// locked in both, flock first (so that two runs never hold one each), with the OFD kind for the
// record family because it belongs to this descriptor alone and is not dropped when some other
// descriptor of the file closes. Returns 0, EAGAIN (held by another), EINTR (a signal ended the
// wait) or the system error.
int take_both_locks(int descriptor, bool* flocked, bool wait) {
    if (!*flocked) {
        if (::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR) return errno;
            if (!locks_unsupported(errno)) return errno;
        }
        *flocked = true;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however it grows
    if (::fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) == 0) return 0;
    if (errno == EAGAIN || errno == EACCES) return EAGAIN;
    if (errno == EINTR || !locks_unsupported(errno)) return errno;
    return 0;
}
static_assert(EWOULDBLOCK == EAGAIN, "flock's refusal is EAGAIN");

// Without a timer: tries again after pauses that grow from 20 µs to 10 ms.
int poll_for_locks(int descriptor, bool* flocked) {
    long waited_ns = 0;
    long pause_ns = 20'000;
    for (;;) {
        timespec pause{0, pause_ns};
        ::nanosleep(&pause, nullptr);
        if (termination_pending()) return lock_interrupted;
        waited_ns += pause_ns;
        const int failure = take_both_locks(descriptor, flocked, false);
        if (failure != EAGAIN || waited_ns >= lock_wait_ns) return failure;
        pause_ns = std::min(pause_ns * 2, 10'000'000L);
    }
}

}  // namespace

int lock_whole_file(int descriptor) {
    bool flocked = false;
    int failure = take_both_locks(descriptor, &flocked, false);
    if (failure != EAGAIN) return failure;
    // Held: the wait is the kernel's, which gives the lock to this run as soon as the holder lets
    // it go; a holder that takes it again at once (a program harvesting the file in a loop)
    // would never be seen free by tries between pauses.
    if (!start_ticks()) return poll_for_locks(descriptor, &flocked);
    // Every EINTR is a tick or a termination signal; a tick at most every 50 ms, so counting
    // them may only wait longer than 2 seconds, never shorter.
    for (long ticks = 0;; ++ticks) {
        failure = take_both_locks(descriptor, &flocked, true);
        if (failure != EINTR) break;
        if (termination_pending()) {
            failure = lock_interrupted;
            break;
        }
        if (ticks >= ticks_to_wait) {
            failure = EAGAIN;
            break;
        }
    }
    stop_ticks();
    return failure;
}

void unlock_whole_file(int descriptor) {
    ::flock(descriptor, LOCK_UN);
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(descriptor, F_OFD_SETLK, &whole);
}

}  // namespace kestrune
