// Each open takes a descriptor of its own, locks the file, and places the write position (the
// end, or a byte 26 of the tail read under the lock) and collects the text in the entry's
// buffer; the close writes the buffer in one write and closes, so that each line and block
// reaches the file whole. A FIFO or pipe is opened once and kept for the run. A failed write
// takes back what that open wrote, so a stop leaves no torn text.
#include "services/output/sequential_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/output/appended_lines.h"
#include "services/output/file_locks.h"
#include "services/output/kept_files.h"
// A write blocked on a pipe or a device watches the termination signals.
#include "services/signals.h"

namespace kestrune {
namespace {

// Characters collected before a piece goes to the file. A whole line, and a whole block of 10
// variables (under 4 KB), fits: each goes to the file in one write, which the kernel appends
// whole whatever other runs append at the same time.
constexpr int buffer_size = 8192;
constexpr int tail_length = end_mark_window;  // how far before the end a byte 26 is looked for
constexpr int name_capacity = 256;            // longest name kept, with its terminating NUL
constexpr char end_of_file_mark = end_mark_byte;

struct open_file_entry {
    bool in_use;            // the number is open
    bool regular;           // a regular file; otherwise a pipe or a device, which takes its
                            // pieces in sequence
    bool locked;            // the file's locks are held, until the close
    bool overwriting;       // the text goes over a byte 26, at write_position
    bool abandoned;         // a termination signal came while the file waited (for a lock, for
                            // room in a pipe): the rest is dropped, and the safe point after
                            // the close ends the run
    int descriptor;         // opened write-only, appending, non-blocking
    kept_file* kept;        // a regular file's reader, or the writer of a pipe kept for the run
    off_t write_position;   // where the next piece goes while overwriting
    off_t size_at_open;     // a regular file's size once it was locked
    off_t size_now;         // that size with this open's text
    int overwritten_count;  // bytes after a byte 26 that the new text goes over
    char overwritten[tail_length];  // those bytes as they were at the open
    int buffer_count;               // characters waiting in buffer
    char name[name_capacity];       // the name as the caller passed it, NUL-terminated
    char buffer[buffer_size];
};
static_assert(name_capacity == kept_name_capacity && tail_length == kept_text_capacity);

open_file_entry open_files[max_file_number + 1];  // indexed by file number; 0 is unused
int files_in_use = 0;                             // entries with in_use set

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
constexpr int interrupted = lock_interrupted;

// Reads the last 128 bytes (or fewer) of a file of `size` bytes through its kept reader.
// Returns the count read, or -1 with errno set.
ssize_t read_tail(const kept_file& kept, char* tail, off_t start, off_t size) {
    ssize_t got = 0;
    do {
        got = ::pread(kept.descriptor, tail, static_cast<std::size_t>(size - start), start);
    } while (got < 0 && errno == EINTR);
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

// Type, size and inode only: asking for the timestamps as well would make the next write mark
// the inode changed twice on some file systems.
constexpr unsigned wanted_status = STATX_TYPE | STATX_SIZE | STATX_INO;

dev_t device_of(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// Takes the file's locks (at most once per open). Returns 0, interrupted, or the system error.
int lock_entry(open_file_entry& entry) {
    if (entry.locked) return 0;
    const int failure = lock_whole_file(entry.descriptor);
    entry.locked = failure == 0;
    return failure;
}

// A kept pipe's descriptor outlives the line: its locks are given back at the line's close.
void unlock_entry(open_file_entry& entry) {
    if (!entry.locked) return;
    unlock_whole_file(entry.descriptor);
    entry.locked = false;
}

// The end of the last place in `tail` where this run's own last text stands, or `tail` when it
// is not there. The last occurrence: a copy of the run's text further back is passed over too.
const char* after_own_text(const char* tail, std::size_t length, const kept_file& kept) {
    const auto own = static_cast<std::size_t>(kept.own_count);
    const char* after = tail;
    if (own == 0) return after;
    for (const char* from = tail; from + own <= tail + length; ++from) {
        const void* found =
            ::memmem(from, static_cast<std::size_t>(tail + length - from), kept.own_text, own);
        if (found == nullptr) break;
        from = static_cast<const char*>(found);
        after = from + own;
    }
    return after;
}

// Locks the file, then places the write position of a regular file at the first byte 26 within
// the last 128 bytes, or at the end, from the size and tail read under the lock: so every line
// waits for another program's lock, and no other run or locking program writes between the
// reading and the write. A byte 26 that stands before this run's own last text is passed over:
// it can only be there when a program that does not lock appended it while that text was being
// written, and the text after it is not to be written over. A FIFO or pipe is kept open for the
// rest of the run. Returns 0, interrupted, or the system error.
int place_write_position(open_file_entry& entry) {
    entry.overwriting = false;
    entry.overwritten_count = 0;
    entry.locked = false;
    entry.kept = nullptr;
    // A pipe or a device is locked as well: another program may hold it so.
    if (const int failure = lock_entry(entry); failure != 0) return failure;
    struct statx status {};
    if (::statx(entry.descriptor, "", AT_EMPTY_PATH, wanted_status, &status) != 0) return errno;
    entry.regular = S_ISREG(status.stx_mode);
    if (!entry.regular) {
        if (is_own_input(status)) return EACCES;
        if (S_ISFIFO(status.stx_mode)) {
            keep_pipe(entry.name, entry.descriptor, device_of(status), status.stx_ino);
            entry.kept = kept_file_named(entry.name);
        }
        return 0;
    }
    if (const int failure = keep_reader(entry.name, entry.descriptor, device_of(status),
                                        status.stx_ino, &entry.kept);
        failure != 0) {
        return failure;
    }
    entry.size_at_open = static_cast<off_t>(status.stx_size);
    entry.size_now = entry.size_at_open;
    const off_t size = entry.size_at_open;
    if (size == 0) return 0;

    const off_t start = std::max<off_t>(0, size - tail_length);
    char tail[tail_length];
    const ssize_t got = read_tail(*entry.kept, tail, start, size);
    if (got < 0) return errno;
    const auto length = static_cast<std::size_t>(got);
    if (std::memchr(tail, end_of_file_mark, length) == nullptr) return 0;
    const char* from = after_own_text(tail, length, *entry.kept);
    const void* mark =
        std::memchr(from, end_of_file_mark, static_cast<std::size_t>(tail + length - from));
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
    if (!entry.regular || entry.abandoned) return;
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

// The last bytes of the piece just written, for the next open of the file to know them again.
void remember_own_text(open_file_entry& entry) {
    const int count = std::min(entry.buffer_count, tail_length);
    std::memcpy(entry.kept->own_text, entry.buffer + entry.buffer_count - count,
                static_cast<std::size_t>(count));
    entry.kept->own_count = count;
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
    if (entry.regular && !entry.abandoned && entry.kept != nullptr && entry.buffer_count > 0) {
        remember_own_text(entry);
    }
    if (!entry.abandoned)
        count_appended_lines(entry.name, entry.buffer,
                             static_cast<std::size_t>(entry.buffer_count));
    entry.buffer_count = 0;
    return 0;
}

void free_entry(open_file_entry& entry) {
    if (entry.kept != nullptr) entry.kept->busy = false;
    if (entry.in_use) --files_in_use;
    entry.in_use = false;
    entry.buffer_count = 0;
}

struct file_failure {
    int system_error;  // 0: none
    file_stage stage;
};

bool is_kept_pipe(const open_file_entry& entry) {
    return entry.kept != nullptr && entry.kept->pipe;
}

// The FIFO or pipe kept from an earlier line of this name, while the name still leads to it;
// one that the name no longer leads to is closed.
kept_file* kept_pipe_still_named(const char* name) {
    kept_file* kept = kept_file_named(name);
    if (kept == nullptr || !kept->pipe) return nullptr;
    struct statx status {};
    if (::statx(AT_FDCWD, name, 0, STATX_TYPE | STATX_INO, &status) == 0 &&
        device_of(status) == kept->device && status.stx_ino == kept->inode) {
        return kept;
    }
    forget_kept_file(*kept);
    return nullptr;
}

// Writes out the buffer and closes; the number is free afterwards whatever failed. A kept pipe
// stays open, its locks given back.
file_failure write_out_and_close(open_file_entry& entry) {
    const int write_error = write_buffer(entry);
    if (write_error != 0) take_back_unfinished_text(entry);
    int close_error = 0;
    if (is_kept_pipe(entry)) {
        unlock_entry(entry);
    } else if (::close(entry.descriptor) != 0 && errno != EINTR) {
        // Linux releases the descriptor, and with it the locks, even when close reports EINTR,
        // so that is no failure.
        close_error = errno;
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
            int failure = entry.regular && !entry.abandoned ? lock_entry(entry) : 0;
            if (failure == interrupted) {
                // As at the open: the text is dropped, the safe point after the close acts.
                entry.abandoned = true;
                failure = 0;
            }
            if (failure == 0) failure = write_buffer(entry);
            if (failure != 0) {
                // Closed and freed first, so that the error stop does not report it again.
                take_back_unfinished_text(entry);
                if (!is_kept_pipe(entry)) ::close(entry.descriptor);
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

void open_for_append(std::string_view name, int file_number, code_location where) {
    if (file_number < 1 || file_number > max_file_number || !is_usable_name(name)) {
        stop_with_error(error_bad_file_name_or_number, where);
    }
    open_file_entry& entry = open_files[file_number];
    if (entry.in_use || name_is_open(name)) stop_with_error(error_file_already_open, where);

    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    int failure = 0;
    if (kept_file* pipe = kept_pipe_still_named(entry.name)) {
        entry.descriptor = pipe->descriptor;
        entry.kept = pipe;
        entry.regular = false;
        entry.overwriting = false;
        entry.locked = false;
        failure = lock_entry(entry);
    } else {
        // A sync that fails here is the write-back of a file this run wrote to before.
        if (const int refusal = make_room_for_kept_file(entry.name); refusal != 0) {
            stop_with_error(refusal == EMFILE ? error_path_file_access : error_device_io, where);
        }
        entry.descriptor = open_for_writing(entry.name);
        if (entry.descriptor < 0) stop_with_error(error_number_for(stage_opening, errno), where);
        failure = place_write_position(entry);
    }
    entry.abandoned = failure == interrupted;
    if (failure != 0 && !entry.abandoned) {
        if (!is_kept_pipe(entry)) ::close(entry.descriptor);
        stop_with_error(error_number_for(stage_opening, failure), where);
    }
    if (entry.kept != nullptr) entry.kept->busy = true;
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

void close_file(int file_number, code_location where) {
    if (file_is_open(file_number)) {
        const file_failure failure = write_out_and_close(open_files[file_number]);
        if (failure.system_error != 0) {
            stop_with_error(error_number_for(failure.stage, failure.system_error), where);
        }
    }
}

void close_all_files(code_location where) {
    for (int number = 1; number <= max_file_number; ++number) {
        if (file_is_open(number)) close_file(number, where);
    }
}

bool file_is_open(int file_number) {
    return file_number >= 1 && file_number <= max_file_number && open_files[file_number].in_use;
}

void finish_files(code_location where) {
    close_all_files(where);
    if (sync_and_release_kept_files() != 0) stop_with_error(error_device_io, where);
}

error_number finish_files_reporting(fault_location* location) {
    if (sync_and_release_kept_files() == 0) return error_none;
    *location = locate(code_location::current());
    return error_device_io;
}

error_number close_file_reporting(int file_number, fault_location* location) {
    if (!file_is_open(file_number)) return error_none;
    const file_failure failure = write_out_and_close(open_files[file_number]);
    if (failure.system_error == 0) return error_none;
    *location = locate(code_location::current());
    return error_number_for(failure.stage, failure.system_error);
}

}  // namespace kestrune
