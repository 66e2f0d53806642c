#include "services/output/sequential_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// The lock wait and a write blocked on a pipe or a device watch the termination signals.
#include "services/signals.h"

namespace kestrune {
namespace {

// Characters collected before a piece goes to the file. A whole line, and a whole block of 10
// variables (under 4 KB), fits: each goes to the file in one write, which the kernel appends
// whole whatever other runs append at the same time.
constexpr int buffer_size = 8192;
constexpr int tail_length = 128;    // how far before the end a byte 26 is looked for
constexpr int name_capacity = 256;  // longest name kept, with its terminating NUL
constexpr char end_of_file_mark = 26;

struct open_file_entry {
    bool in_use;           // the number is open
    bool regular;          // a regular file; otherwise a pipe or a device, which takes its
                           // pieces in sequence
    bool locked;           // the file's locks are held, until the close
    bool overwriting;      // the text goes over a byte 26, at write_position
    bool abandoned;        // a termination signal came while the file waited (for a lock, for
                           // room in a pipe): the rest is dropped, and the safe point after
                           // the close ends the run
    int descriptor;        // opened write-only, appending, non-blocking
    off_t write_position;  // where the next piece goes while overwriting
    off_t size_at_open;    // a regular file's size once it was locked
    off_t size_now;        // that size with this open's text
    dev_t device;          // a regular file's device, inode and birth time, to know it again
    ino_t inode;
    long long born_ns;              // 0 where the file system keeps no birth time
    int overwritten_count;          // bytes after a byte 26 that the new text goes over
    char overwritten[tail_length];  // those bytes as they were at the open
    int buffer_count;               // characters waiting in buffer
    char name[name_capacity];       // the name as the caller passed it, NUL-terminated
    char buffer[buffer_size];
};

open_file_entry open_files[max_file_number + 1];  // indexed by file number; 0 is unused
int files_in_use = 0;                             // entries with in_use set

// Regular files as this run's last close left them. A file that is still exactly so (same
// device, inode, birth time and size) has no byte 26 in its tail unless it had one then, so its
// tail need not be read again: nearly every line of data.out opens a file that this run's
// previous line left. The birth time tells a file apart from a new one that got the inode of a
// removed one.
struct file_as_left {
    dev_t device;
    ino_t inode;
    long long born_ns;
    off_t size;  // -1: nothing recorded
};
constexpr int remembered_files = 4;  // data.out and stats.out, and room for a probe's files
file_as_left files_left[remembered_files] = {
    {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}};
int next_remembered = 0;  // the entry that the next new file replaces

file_as_left* as_left(const open_file_entry& entry) {
    for (file_as_left& left : files_left) {
        if (left.size >= 0 && left.device == entry.device && left.inode == entry.inode &&
            left.born_ns == entry.born_ns) {
            return &left;
        }
    }
    return nullptr;
}

void remember_as_left(const open_file_entry& entry) {
    file_as_left* left = as_left(entry);
    if (left == nullptr) {
        left = &files_left[next_remembered];
        next_remembered = (next_remembered + 1) % remembered_files;
    }
    *left = {entry.device, entry.inode, entry.born_ns, entry.size_now};
}

void forget_as_left(const open_file_entry& entry) {
    if (file_as_left* left = as_left(entry)) left->size = -1;
}

enum file_stage { stage_opening, stage_writing, stage_closing };

struct failure_row {
    int system_error;
    error_number on_opening;  // open (creating a missing file), lock, status, the byte 26 scan
    error_number on_writing;
    error_number on_closing;
};

// How a refusal of the system becomes an error number; any error not listed gives 75.
// A missing file is created by a second open, so ENOENT there means a missing directory on the
// path (or a symbolic link into one), ENOSPC or EDQUOT no room for another entry, and EACCES or
// EPERM either an existing file that may not be opened or a directory that takes no new entry.
// EAGAIN is a lock that another program kept past the wait, or its lease (the open does not wait
// for that). ENXIO is a FIFO without a reader, or a socket; EPIPE a reader that went away.
constexpr failure_row failure_table[] = {
    {ENOENT, error_path_not_found, error_path_file_access, error_path_file_access},
    {ENOTDIR, error_path_not_found, error_path_file_access, error_path_file_access},
    {ENOSPC, error_too_many_files, error_disk_full, error_disk_full},
    {EDQUOT, error_too_many_files, error_disk_full, error_disk_full},
    {EFBIG, error_path_file_access, error_disk_full, error_disk_full},
    {EACCES, error_path_file_access, error_path_file_access, error_path_file_access},
    {EPERM, error_path_file_access, error_path_file_access, error_path_file_access},
    {EISDIR, error_path_file_access, error_path_file_access, error_path_file_access},
    {EMFILE, error_path_file_access, error_path_file_access, error_path_file_access},
    {ENFILE, error_path_file_access, error_path_file_access, error_path_file_access},
    {EROFS, error_permission_denied, error_permission_denied, error_permission_denied},
    {ETXTBSY, error_permission_denied, error_permission_denied, error_permission_denied},
    {EAGAIN, error_permission_denied, error_permission_denied, error_permission_denied},
    {EIO, error_device_io, error_device_io, error_device_io},
    {ENXIO, error_device_unavailable, error_device_unavailable, error_device_unavailable},
    {ENODEV, error_device_unavailable, error_device_unavailable, error_device_unavailable},
    {EPIPE, error_device_unavailable, error_device_unavailable, error_device_unavailable},
    {ENOMEDIUM, error_disk_not_ready, error_disk_not_ready, error_disk_not_ready},
    {EMEDIUMTYPE, error_disk_media, error_disk_media, error_disk_media},
};
static_assert(EWOULDBLOCK == EAGAIN, "one row stands for both");

error_number error_number_for(file_stage stage, int system_error) {
    for (const failure_row& row : failure_table) {
        if (row.system_error != system_error) continue;
        if (stage == stage_opening) return row.on_opening;
        return stage == stage_writing ? row.on_writing : row.on_closing;
    }
    return error_path_file_access;
}

bool is_usable_name(std::string_view name) {
    return !name.empty() && name.size() < name_capacity &&
           name.find('\0') == std::string_view::npos;
}

// The search ends with the last open entry: a line's file is opened for every line, and mostly
// no other file is open.
bool name_is_open(std::string_view name) {
    int unseen = files_in_use;
    for (int number = 1; unseen > 0 && number <= max_file_number; ++number) {
        const open_file_entry& entry = open_files[number];
        if (!entry.in_use) continue;
        if (std::string_view(entry.name) == name) return true;
        --unseen;
    }
    return false;
}

int open_retrying(const char* name, int flags) {
    int descriptor = 0;
    do {
        descriptor = ::open(name, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Write-only: a FIFO opened read-write would be its own reader and swallow the text. O_APPEND:
// every piece lands at the end of the file as it is at that moment, whoever else appends or
// empties it, so no write leaves a hole. O_NONBLOCK: a FIFO without a reader refuses at once
// (ENXIO) instead of waiting for one, a file under another program's lease refuses instead of
// holding the run until the lease is broken, and a full pipe returns to the write loop, which
// waits for room and for the termination signals together. Writes to a regular file ignore it.
// The existing file is opened first, without O_CREAT: a sticky shared directory
// (fs.protected_regular) refuses to create-open another user's file even when it may be written.
int open_for_writing(const char* name) {
    constexpr int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int descriptor = open_retrying(name, flags);
    if (descriptor >= 0 || errno != ENOENT) return descriptor;
    return open_retrying(name, flags | O_CREAT);
}

// What the waits return when a termination signal came first; no system error is negative.
constexpr int interrupted = -1;

// Another program's lock (and another run's, which holds its lock while it writes a line or a
// block) is waited for up to this long; then the run stops with "Permission denied".
constexpr long lock_wait_ns = 2'000'000'000;

// Linux keeps two lock families that do not see each other: flock locks, and the record locks,
// which the POSIX (fcntl F_SETLK, lockf) and the open-file-description kinds share. The file is
// locked in both, flock first (so that two runs never hold one each), with the OFD kind for the
// record family because it belongs to this descriptor alone and is not dropped when some other
// descriptor of the file closes. Returns 0, or the system error; a file system without locks
// is written unlocked.
int try_to_lock(int descriptor, bool* flocked) {
    if (!*flocked) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            *flocked = true;
        } else if (errno == EWOULDBLOCK) {
            return EAGAIN;
        } else if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) {
            return errno;
        }
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however it grows
    if (::fcntl(descriptor, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno == EAGAIN || errno == EACCES) return EAGAIN;
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 0;
    return errno;
}

int lock_whole_file(int descriptor) {
    bool flocked = false;
    long waited_ns = 0;
    long pause_ns = 20'000;  // doubled up to 10 ms: another run holds a lock for microseconds
    for (;;) {
        const int failure = try_to_lock(descriptor, &flocked);
        if (failure != EAGAIN || waited_ns >= lock_wait_ns) return failure;
        timespec pause{0, pause_ns};
        ::nanosleep(&pause, nullptr);
        if (termination_pending()) return interrupted;
        waited_ns += pause_ns;
        pause_ns = std::min(pause_ns * 2, 10'000'000L);
    }
}

// Reads the last 128 bytes (or fewer) through a second, read-only descriptor of the same open
// file (the first one is write-only). Returns the count read, or -1 with errno set.
ssize_t read_tail(int descriptor, const char* name, char* tail, off_t start, off_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int reader = open_retrying(path, flags);
    // Without /proc, the name; the lock is held, so it names the same file unless someone
    // replaced it meanwhile.
    if (reader < 0 && errno == ENOENT) reader = open_retrying(name, flags);
    if (reader < 0) return -1;
    ssize_t got = 0;
    do {
        got = ::pread(reader, tail, static_cast<std::size_t>(size - start), start);
    } while (got < 0 && errno == EINTR);
    const int saved = errno;
    ::close(reader);
    errno = saved;
    return got;
}

// The standard input, when it is a pipe or a FIFO: a file of that name would take the text
// into the program's own input.
bool is_own_input(const struct statx& status) {
    struct stat input {};
    return ::fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode) &&
           input.st_ino == status.stx_ino &&
           input.st_dev == makedev(status.stx_dev_major, status.stx_dev_minor);
}

// A regular file's type, size, inode and birth time only: asking for the other timestamps would
// make the next write mark the inode changed twice on some file systems.
int read_status(open_file_entry& entry, struct statx* status) {
    constexpr unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_BTIME;
    if (::statx(entry.descriptor, "", AT_EMPTY_PATH, wanted, status) != 0) return errno;
    entry.regular = S_ISREG(status->stx_mode);
    entry.device = makedev(status->stx_dev_major, status->stx_dev_minor);
    entry.inode = status->stx_ino;
    entry.born_ns = (status->stx_mask & STATX_BTIME) == 0
                        ? 0
                        : status->stx_btime.tv_sec * 1'000'000'000LL + status->stx_btime.tv_nsec;
    entry.size_at_open = static_cast<off_t>(status->stx_size);
    entry.size_now = entry.size_at_open;
    return 0;
}

// Takes the file's locks (at most once per open). Returns 0, interrupted, or the system error.
int lock_entry(open_file_entry& entry) {
    if (entry.locked) return 0;
    const int failure = lock_whole_file(entry.descriptor);
    entry.locked = failure == 0;
    return failure;
}

// Places the write position of a regular file at the first byte 26 within the last 128 bytes,
// or at the end. A file exactly as this run's last close left it (nearly every data.out line)
// is appended to without its locks: its text is one write, which lands whole at the end. Any
// other file is locked first, so that a lock of another program holds the run, and its size
// and tail are read under the lock. Returns 0, interrupted, or the system error.
int place_write_position(open_file_entry& entry) {
    entry.overwriting = false;
    entry.overwritten_count = 0;
    entry.locked = false;
    struct statx status {};
    if (const int failure = read_status(entry, &status); failure != 0) return failure;
    if (entry.regular) {
        const file_as_left* left = as_left(entry);
        if (left != nullptr && left->size == entry.size_at_open) return 0;
    }
    // A pipe or a device is locked as well: another program may hold it so.
    if (const int failure = lock_entry(entry); failure != 0) return failure;
    if (const int failure = read_status(entry, &status); failure != 0) return failure;
    if (!entry.regular) return is_own_input(status) ? EACCES : 0;
    const off_t size = entry.size_at_open;
    if (size == 0) return 0;

    const off_t start = std::max<off_t>(0, size - tail_length);
    char tail[tail_length];
    const ssize_t got = read_tail(entry.descriptor, entry.name, tail, start, size);
    if (got < 0) return errno;
    const void* mark = std::memchr(tail, end_of_file_mark, static_cast<std::size_t>(got));
    if (mark == nullptr) return 0;
    // Over a byte 26 the text goes to a position before the end, which an appending descriptor
    // cannot write to.
    if (::fcntl(entry.descriptor, F_SETFL, O_NONBLOCK) != 0) return errno;
    entry.overwriting = true;
    entry.write_position = start + (static_cast<const char*>(mark) - tail);
    entry.overwritten_count = static_cast<int>(start + got - entry.write_position);
    std::memcpy(entry.overwritten, tail + (entry.write_position - start),
                static_cast<std::size_t>(entry.overwritten_count));
    return 0;
}

// After a failed write: the pieces of this open that did land are taken back, so that a stop
// leaves no torn line or block for the next run to append to. The file gets its size and its
// tail as they were at the open; nothing written by an earlier open is touched. Under the locks,
// so that no other run appends meanwhile, and only while this open's text is still the last
// thing in the file: behind a line that another run appended, it stays.
void take_back_unfinished_text(open_file_entry& entry) {
    if (!entry.regular) return;
    forget_as_left(entry);
    if (lock_entry(entry) != 0) return;
    struct statx status {};
    if (::statx(entry.descriptor, "", AT_EMPTY_PATH, STATX_SIZE, &status) != 0) return;
    const auto size = static_cast<off_t>(status.stx_size);
    if (size != entry.size_now) return;
    if (size > entry.size_at_open && ::ftruncate(entry.descriptor, entry.size_at_open) != 0) return;
    if (entry.overwritten_count == 0) return;
    const off_t at = entry.size_at_open - entry.overwritten_count;
    // A failure here adds nothing to the one that the stop reports.
    if (::pwrite(entry.descriptor, entry.overwritten,
                 static_cast<std::size_t>(entry.overwritten_count), at) < 0) {
        return;
    }
}

// Writes the buffered characters: at the end of the file, over a byte 26, or in sequence to a
// pipe or device. A short count is followed by a write of the rest, which completes it or tells
// why the medium stops (ENOSPC, EFBIG); a medium that takes nothing without saying why counts as
// full. A full pipe or device is waited on; when a termination signal comes meanwhile, the file
// is abandoned (such output may never drain) and the safe point after its close ends the run.
// A regular file's write is never cut short by a signal: its line is finished first. Returns 0,
// or the system error.
int write_buffer(open_file_entry& entry) {
    int done = 0;
    if (entry.abandoned) done = entry.buffer_count;
    while (done < entry.buffer_count) {
        const char* from = entry.buffer + done;
        const auto left = static_cast<std::size_t>(entry.buffer_count - done);
        const ssize_t got = entry.overwriting
                                ? ::pwrite(entry.descriptor, from, left, entry.write_position)
                                : ::write(entry.descriptor, from, left);
        if (got < 0 && entry.regular && errno == EINTR) continue;
        if (got < 0 && !entry.regular && (errno == EINTR || errno == EAGAIN)) {
            if (termination_pending() || !wait_for_output_room(entry.descriptor)) {
                entry.abandoned = true;
                break;
            }
            continue;
        }
        if (got < 0) return errno;
        if (got == 0) return ENOSPC;
        done += static_cast<int>(got);
        entry.write_position += got;
        entry.size_now = entry.overwriting ? std::max(entry.size_now, entry.write_position)
                                           : entry.size_now + got;
    }
    entry.buffer_count = 0;
    return 0;
}

void free_entry(open_file_entry& entry) {
    if (entry.in_use) --files_in_use;
    entry.in_use = false;
    entry.buffer_count = 0;
}

struct file_failure {
    int system_error;  // 0: none
    file_stage stage;
};

// Writes out the buffer and closes; the number is free afterwards whatever failed.
file_failure write_out_and_close(open_file_entry& entry) {
    const int write_error = write_buffer(entry);
    if (write_error != 0) take_back_unfinished_text(entry);
    // Linux releases the descriptor, and with it the locks, even when close reports EINTR, so
    // that is no failure.
    const int close_error = ::close(entry.descriptor) != 0 && errno != EINTR ? errno : 0;
    if (entry.regular && write_error == 0 && !entry.abandoned) {
        if (close_error == 0) {
            remember_as_left(entry);
        } else {
            forget_as_left(entry);
        }
    }
    free_entry(entry);
    if (write_error != 0) return {write_error, stage_writing};
    return {close_error, stage_closing};
}

// The characters of an item that does not fit the room left: the buffer is written out each
// time it is full. Out of line, so that the usual single copy needs no frame.
[[gnu::noinline]] void write_in_pieces(open_file_entry& entry, std::string_view chars) {
    while (!chars.empty()) {
        if (entry.buffer_count == buffer_size) {
            // A text of more than one piece (longer than any line or block of the program's)
            // is written under the locks, so that no run that locks comes between its pieces.
            int failure = entry.regular ? lock_entry(entry) : 0;
            if (failure == interrupted) {
                // As at the open: the text is dropped, the safe point after the close acts.
                entry.abandoned = true;
                entry.regular = false;
                failure = 0;
            }
            if (failure == 0) failure = write_buffer(entry);
            if (failure != 0) {
                // Closed and freed first, so that the error stop does not report it again.
                take_back_unfinished_text(entry);
                ::close(entry.descriptor);
                free_entry(entry);
                stop_with_error(error_number_for(stage_writing, failure));
            }
        }
        const std::size_t taken =
            std::min(chars.size(), static_cast<std::size_t>(buffer_size - entry.buffer_count));
        std::memcpy(entry.buffer + entry.buffer_count, chars.data(), taken);
        entry.buffer_count += static_cast<int>(taken);
        chars.remove_prefix(taken);
    }
}

}  // namespace

void open_for_append(std::string_view name, int file_number, std::source_location where) {
    if (file_number < 1 || file_number > max_file_number || !is_usable_name(name)) {
        stop_with_error(error_bad_file_name_or_number, where);
    }
    open_file_entry& entry = open_files[file_number];
    if (entry.in_use || name_is_open(name)) stop_with_error(error_file_already_open, where);

    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    entry.descriptor = open_for_writing(entry.name);
    if (entry.descriptor < 0) stop_with_error(error_number_for(stage_opening, errno), where);
    const int failure = place_write_position(entry);
    entry.abandoned = failure == interrupted;
    if (entry.abandoned) entry.regular = false;
    if (failure != 0 && !entry.abandoned) {
        ::close(entry.descriptor);
        stop_with_error(error_number_for(stage_opening, failure), where);
    }
    entry.buffer_count = 0;
    entry.in_use = true;
    ++files_in_use;
}

void write_to_file(int file_number, std::string_view chars) {
    if (!file_is_open(file_number)) stop_with_error(error_bad_file_name_or_number);
    open_file_entry& entry = open_files[file_number];
    // Nearly every item fits the room left in the buffer: one copy.
    const auto room = static_cast<std::size_t>(buffer_size - entry.buffer_count);
    if (chars.size() <= room && !chars.empty()) {
        std::memcpy(entry.buffer + entry.buffer_count, chars.data(), chars.size());
        entry.buffer_count += static_cast<int>(chars.size());
        return;
    }
    write_in_pieces(entry, chars);
}

void close_file(int file_number, std::source_location where) {
    if (file_is_open(file_number)) {
        const file_failure failure = write_out_and_close(open_files[file_number]);
        if (failure.system_error != 0) {
            stop_with_error(error_number_for(failure.stage, failure.system_error), where);
        }
    }
}

void close_all_files(std::source_location where) {
    for (int number = 1; number <= max_file_number; ++number) {
        if (file_is_open(number)) close_file(number, where);
    }
}

bool file_is_open(int file_number) {
    return file_number >= 1 && file_number <= max_file_number && open_files[file_number].in_use;
}

error_number close_file_reporting(int file_number, fault_location* location) {
    if (!file_is_open(file_number)) return error_none;
    const file_failure failure = write_out_and_close(open_files[file_number]);
    if (failure.system_error == 0) return error_none;
    *location = locate(std::source_location::current());
    return error_number_for(failure.stage, failure.system_error);
}

}  // namespace kestrune
