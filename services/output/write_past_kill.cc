// The kernel copies a write into a file page by page, and between two pages it gives up when the
// process is being killed: the write then lands in part. A child made by vfork is a process of
// its own that shares the run's memory, so a kill of the run does not reach it: it goes on to the
// end of its write and exits. vfork holds the run until then, some 30 microseconds more than the
// write itself: a text longer than a page pays it (a sample of 1000 cases takes milliseconds to
// make).
// A shorter one (a sample of a few cases, made in tens of microseconds) is written by the run
// itself: when it straddles a page boundary, only a kill that comes while the kernel copies its
// first part, a fraction of a microsecond, can cut it at that boundary.
#include "services/output/write_past_kill.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {
namespace {

constexpr off_t page_size = 4096;  // the smallest page the kernel copies at once

// Written by the child, read by the run once the child has exited.
volatile ssize_t child_result = 0;
volatile int child_error = 0;

ssize_t write_here(int descriptor, const char* bytes, std::size_t length, off_t at,
                   bool appending) {
    return appending ? ::write(descriptor, bytes, length) : ::pwrite(descriptor, bytes, length, at);
}

}  // namespace

ssize_t write_past_kill(int descriptor, const char* bytes, std::size_t length, off_t at,
                        bool appending) {
    if (length <= static_cast<std::size_t>(page_size)) {
        return write_here(descriptor, bytes, length, at, appending);
    }
    // The child is held to the run's processor, which the run leaves to it while it waits: on a
    // busy machine a child free to go elsewhere waits for a processor of its own, twice as long.
    cpu_set_t allowed;
    cpu_set_t this_one;
    const bool held = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    if (held) {
        CPU_ZERO(&this_one);
        CPU_SET(::sched_getcpu(), &this_one);
        ::sched_setaffinity(0, sizeof this_one, &this_one);
    }
    // Between vfork and _exit the child only writes and stores the outcome: async-signal-safe
    // calls and plain stores, as vfork allows. A child that could not store it failed.
    child_result = -1;
    child_error = EIO;
    const pid_t child = ::vfork();
    if (child == 0) {
        const ssize_t got = write_here(descriptor, bytes, length, at, appending);
        child_error = got < 0 ? errno : 0;
        child_result = got;
        ::_exit(0);
    }
    if (held) ::sched_setaffinity(0, sizeof allowed, &allowed);
    // No child (no room for another process): the run writes itself.
    if (child < 0) return write_here(descriptor, bytes, length, at, appending);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child_result < 0) errno = child_error;
    return child_result;
}

}  // namespace kestrune
