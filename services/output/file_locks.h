// The two locks that every open of a file takes for its line or block, so that another
// program's lock of any kind, and another run's, is waited for, in the kernel, for a bounded time.
#pragma once

namespace kestrune {

// What lock_whole_file returns when a termination signal came during the wait; no system error
// is negative.
inline constexpr int lock_interrupted = -1;

// Locks the whole file behind `descriptor` with an flock lock and an open-file-description
// write lock. Returns 0; EAGAIN when another program kept a lock past the wait (2 seconds);
// lock_interrupted; or the system error. A file system without locks is written unlocked (0).
int lock_whole_file(int descriptor);

// Gives both locks back, for a descriptor that stays open.
void unlock_whole_file(int descriptor);

}  // namespace kestrune
