// Each open takes a descriptor of its own and collects the text in a buffer lent to it; the
// close locks the file, looks its name up, places the write position (the end, or a byte 26 of
// the tail read under the lock), writes the buffer in one write and closes, so that each sample's
// lines and each block reach the file whole. A FIFO or pipe is opened once and kept for the run.
// A failed write takes back what that open wrote past its last whole line, so a stop leaves no
// torn text.
#include "services/output/sequential_files.h"

#include <fcntl.h>
#include <limits.h>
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
#include "services/output/write_past_kill.h"
// A write blocked on a pipe or a device watches the termination signals.
#include "services/signals.h"

namespace kestrune {
namespace {

constexpr int buffer_size = file_buffer_capacity;
constexpr int tail_length = end_mark_window;  // how far before the end a byte 26 is looked for
constexpr int name_capacity = 256;            // longest name kept, with its terminating NUL
constexpr char end_of_file_mark = end_mark_byte;
// A pipe's writes of at most this many bytes are never interleaved with other writers'.
constexpr std::size_t pipe_piece = PIPE_BUF;

struct open_file_entry {
    bool in_use;       // the number is open
    bool regular;      // a regular file; otherwise a pipe or a device, which takes its
                       // pieces in sequence
    bool locked;       // the file's locks are held, until the close
    bool placed;       // the write position is set, under the locks, for this open
    bool overwriting;  // the text goes over a byte 26, at write_position
    bool whole_lines;  // a failed write keeps the whole lines that landed
    bool abandoned;    // a termination signal came while the file waited (for a lock, for
                       // room in a pipe): the rest is dropped, and the safe point after
                       // the close ends the run
    int descriptor;    // opened write-only, appending, non-blocking
    dev_t device;      // the file that descriptor is open on
    ino_t inode;
    kept_file* kept;        // a regular file's reader, or the writer of a pipe kept for the run
    off_t start_position;   // where this open's text begins in the file
    off_t write_position;   // where the next piece goes while overwriting
    off_t size_at_open;     // a regular file's size once it was locked
    off_t size_now;         // that size with this open's text
    off_t written;          // bytes of this open's text in the file
    off_t whole_end;        // where the last whole line of it that landed ends
    int overwritten_count;  // bytes after a byte 26 that the new text goes over
    char overwritten[tail_length];  // those bytes as they were under the lock
    int buffer_count;               // characters waiting in buffer
    char* buffer;                   // one of file_buffers, while the number is open
    char name[name_capacity];       // the name as the caller passed it, NUL-terminated
};
static_assert(name_capacity == kept_name_capacity && tail_length == kept_text_capacity);

// The buffers of the files open at once, lent at the open and given back at the close.
char file_buffers[max_files_open_at_once][buffer_size];
bool buffer_lent[max_files_open_at_once];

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

int open_output_retrying(const char* name, int flags) {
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
    const int descriptor = open_output_retrying(name, flags);
    if (descriptor >= 0 || errno != ENOENT) return descriptor;
    return open_output_retrying(name, flags | O_CREAT);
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

struct file_failure {
    int system_error;  // 0: none; interrupted: a termination signal ended a wait
    file_stage stage;
};

// Takes the file's locks (at most once per open). Returns 0, interrupted, or the system error.
int lock_entry(open_file_entry& entry) {
    if (entry.locked) return 0;
    const int failure = lock_whole_file(entry.descriptor);
    entry.locked = failure == 0;
    return failure;
}

// A kept pipe's descriptor outlives the open: its locks are given back at the close.
void unlock_entry(open_file_entry& entry) {
    if (!entry.locked) return;
    unlock_whole_file(entry.descriptor);
    entry.locked = false;
}

// What the descriptor just opened is open on: a regular file gets its kept reader, a FIFO is
// kept for the run. Returns 0 or the system error.
int bind_descriptor(open_file_entry& entry) {
    entry.kept = nullptr;
    struct statx status {};
    if (::statx(entry.descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &status) != 0) {
        return errno;
    }
    entry.regular = S_ISREG(status.stx_mode);
    entry.device = device_of(status);
    entry.inode = status.stx_ino;
    if (entry.regular) {
        return keep_reader(entry.name, entry.descriptor, entry.device, entry.inode, &entry.kept);
    }
    if (is_own_input(status)) return EACCES;
    if (S_ISFIFO(status.stx_mode)) {
        keep_pipe(entry.name, entry.descriptor, entry.device, entry.inode);
        entry.kept = kept_file_named(entry.name);
    }
    return 0;
}

// Opens the name again: the file that this open's descriptor is on is no longer the one the
// name leads to. The old descriptor goes, and its locks with it.
int open_again(open_file_entry& entry) {
    ::close(entry.descriptor);
    entry.locked = false;
    entry.kept->busy = false;
    entry.descriptor = open_for_writing(entry.name);
    if (entry.descriptor < 0) return errno;
    const int failure = bind_descriptor(entry);
    if (entry.kept != nullptr) entry.kept->busy = true;
    return failure;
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

// Under the locks, the name is looked up: when it leads to another file than the descriptor's,
// or to none (another program took the file away under its lock, or put a new one in its
// place), it is opened again and locked again, so that the text goes to the file that the name
// leads to when it is written. Returns the size of that file, or -1 with the failure.
off_t lock_the_named_file(open_file_entry& entry, file_failure& failure) {
    for (;;) {
        failure = {lock_entry(entry), stage_writing};
        if (failure.system_error != 0) return -1;
        struct statx named {};
        const bool found = ::statx(AT_FDCWD, entry.name, 0, wanted_status, &named) == 0;
        if (found && device_of(named) == entry.device && named.stx_ino == entry.inode) {
            return static_cast<off_t>(named.stx_size);
        }
        if (!found && errno != ENOENT) {
            failure = {errno, stage_opening};
            return -1;
        }
        failure = {open_again(entry), stage_opening};
        if (failure.system_error != 0) return -1;
        if (!entry.regular) return 0;
    }
}

// Locks the file, then places the write position of a regular file at the first byte 26 within
// the last 128 bytes, or at the end, from the size and tail read under the lock: so every append
// waits for another program's lock, and no other run or locking program writes between the
// reading and the write. A byte 26 that stands before this run's own last text is passed over:
// it can only be there when a program that does not lock appended it while that text was being
// written, and the text after it is not to be written over. A pipe or a device is locked as
// well: another program may hold it so.
file_failure place_write_position(open_file_entry& entry) {
    entry.placed = true;
    entry.overwriting = false;
    entry.overwritten_count = 0;
    entry.written = 0;
    if (!entry.regular) return {lock_entry(entry), stage_writing};
    file_failure failure{};
    const off_t size = lock_the_named_file(entry, failure);
    if (size < 0) return failure;
    if (!entry.regular) return {lock_entry(entry), stage_writing};
    entry.size_at_open = size;
    entry.size_now = size;
    entry.start_position = size;
    entry.whole_end = size;
    if (size == 0) return {};

    const off_t start = std::max<off_t>(0, size - tail_length);
    char tail[tail_length];
    const ssize_t got = read_tail(*entry.kept, tail, start, size);
    if (got < 0) return {errno, stage_opening};
    const auto length = static_cast<std::size_t>(got);
    if (std::memchr(tail, end_of_file_mark, length) == nullptr) return {};
    const char* from = after_own_text(tail, length, *entry.kept);
    const void* mark =
        std::memchr(from, end_of_file_mark, static_cast<std::size_t>(tail + length - from));
    if (mark == nullptr) return {};
    // Over a byte 26 the text goes to a position before the end, which an appending descriptor
    // cannot write to.
    if (::fcntl(entry.descriptor, F_SETFL, O_NONBLOCK) != 0) return {errno, stage_opening};
    entry.overwriting = true;
    entry.write_position = start + (static_cast<const char*>(mark) - tail);
    entry.start_position = entry.write_position;
    entry.whole_end = entry.write_position;
    entry.overwritten_count = static_cast<int>(start + got - entry.write_position);
    std::memcpy(entry.overwritten, tail + (entry.write_position - start),
                static_cast<std::size_t>(entry.overwritten_count));
    return {};
}

// After a failed write: the text of this open that did land is taken back, all of it, or for
// whole lines only its last line's landed part, so that a stop leaves no torn line or block for
// the next run to append to. What the text went over is put back as it was; nothing written
// before this open is touched. Under the locks, so that no other run appends meanwhile, and
// only while this open's text is still the last thing in the file.
void take_back_unfinished_text(open_file_entry& entry) {
    if (!entry.regular || entry.abandoned || !entry.placed) return;
    if (lock_entry(entry) != 0) return;
    struct statx status {};
    if (::statx(entry.descriptor, "", AT_EMPTY_PATH, STATX_SIZE, &status) != 0) return;
    const auto size = static_cast<off_t>(status.stx_size);
    if (size != entry.size_now) return;
    const off_t kept_end = entry.whole_lines ? entry.whole_end : entry.start_position;
    const off_t new_size = std::max(kept_end, entry.size_at_open);
    if (size > new_size && ::ftruncate(entry.descriptor, new_size) != 0) return;
    if (kept_end >= entry.size_at_open) return;
    // A failure here adds nothing to the one that the stop reports.
    const off_t from_mark = kept_end - entry.start_position;
    if (::pwrite(entry.descriptor, entry.overwritten + from_mark,
                 static_cast<std::size_t>(entry.size_at_open - kept_end), kept_end) < 0) {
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

// How much of `left` bytes from `from` a pipe or a device takes in one write: all of it up to
// PIPE_BUF, else up to the last line end within PIPE_BUF (or PIPE_BUF, for a longer line).
std::size_t pipe_piece_of(const char* from, std::size_t left) {
    if (left <= pipe_piece) return left;
    const void* line_end = ::memrchr(from, '\n', pipe_piece);
    if (line_end == nullptr) return pipe_piece;
    return static_cast<std::size_t>(static_cast<const char*>(line_end) - from) + 1;
}

// The landed bytes of a regular file's write: the size and, for whole lines, where the last
// whole line ends.
void count_landed(open_file_entry& entry, const char* from, ssize_t got) {
    const off_t at = entry.overwriting ? entry.write_position : entry.size_now;
    entry.write_position += got;
    entry.written += got;
    entry.size_now =
        entry.overwriting ? std::max(entry.size_now, entry.write_position) : entry.size_now + got;
    if (!entry.whole_lines) return;
    // Whole lines stay whatever fails after them: each is counted as it lands.
    count_appended_lines(entry.name, from, static_cast<std::size_t>(got));
    const void* line_end = ::memrchr(from, '\n', static_cast<std::size_t>(got));
    if (line_end != nullptr) entry.whole_end = at + (static_cast<const char*>(line_end) - from) + 1;
}

// Writes the buffered characters: at the end of the file or over a byte 26 in one write, or to
// a pipe or device in pieces that end at line ends. A short count is followed by a write of the
// rest, which completes it or tells why the medium stops (ENOSPC, EFBIG); a medium that takes
// nothing without saying why counts as full. A full pipe or device is waited on; when a
// termination signal comes meanwhile, the file is abandoned (such output may never drain) and
// the safe point after its close ends the run. A regular file's write is never cut short by a
// signal: its text is finished first. Returns 0, or the system error.
int write_buffer(open_file_entry& entry) {
    int done = 0;
    if (entry.abandoned) done = entry.buffer_count;
    while (done < entry.buffer_count) {
        const char* from = entry.buffer + done;
        const auto left = static_cast<std::size_t>(entry.buffer_count - done);
        ssize_t got = 0;
        if (entry.regular && entry.whole_lines) {
            // A sample's lines: whole samples even when the run is killed meanwhile.
            const off_t at = entry.overwriting ? entry.write_position : entry.size_now;
            got = write_past_kill(entry.descriptor, from, left, at, !entry.overwriting);
            if (got < 0 && errno == EINTR) continue;
        } else if (entry.regular) {
            got = entry.overwriting ? ::pwrite(entry.descriptor, from, left, entry.write_position)
                                    : ::write(entry.descriptor, from, left);
            if (got < 0 && errno == EINTR) continue;
        } else {
            got = ::write(entry.descriptor, from, pipe_piece_of(from, left));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                if (termination_pending() || !wait_for_output_room(entry.descriptor)) {
                    entry.abandoned = true;
                    break;
                }
                continue;
            }
        }
        if (got < 0) return errno;
        if (got == 0) return ENOSPC;
        if (entry.regular) count_landed(entry, from, got);
        done += static_cast<int>(got);
    }
    if (entry.regular && !entry.abandoned && entry.kept != nullptr && entry.buffer_count > 0) {
        remember_own_text(entry);
    }
    // Other text counts once it is all in the file.
    if (!entry.abandoned && !(entry.regular && entry.whole_lines)) {
        count_appended_lines(entry.name, entry.buffer,
                             static_cast<std::size_t>(entry.buffer_count));
    }
    entry.buffer_count = 0;
    return 0;
}

void free_entry(open_file_entry& entry) {
    if (entry.kept != nullptr) entry.kept->busy = false;
    if (entry.in_use) --files_in_use;
    entry.in_use = false;
    entry.buffer_count = 0;
    for (int k = 0; k < max_files_open_at_once; ++k) {
        if (file_buffers[k] == entry.buffer) buffer_lent[k] = false;
    }
    entry.buffer = nullptr;
}

// A buffer for an open, or nullptr when every one is lent.
char* lend_buffer() {
    for (int k = 0; k < max_files_open_at_once; ++k) {
        if (!buffer_lent[k]) {
            buffer_lent[k] = true;
            return file_buffers[k];
        }
    }
    return nullptr;
}

bool is_kept_pipe(const open_file_entry& entry) {
    return entry.kept != nullptr && entry.kept->pipe;
}

// The FIFO or pipe kept from an earlier open of this name, while the name still leads to it;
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

// Locks and places the write position once per open, then writes the buffer. A termination
// signal during the lock's wait abandons the text.
file_failure write_out(open_file_entry& entry) {
    if (entry.abandoned || entry.buffer_count == 0) return {};
    if (!entry.placed) {
        const file_failure failure = place_write_position(entry);
        if (failure.system_error == interrupted) {
            entry.abandoned = true;
            return {};
        }
        if (failure.system_error != 0) return failure;
    }
    return {write_buffer(entry), stage_writing};
}

// Writes out the buffer and closes; the number is free afterwards whatever failed. A kept pipe
// stays open, its locks given back.
file_failure write_out_and_close(open_file_entry& entry) {
    const file_failure write_failure = write_out(entry);
    if (write_failure.system_error != 0) take_back_unfinished_text(entry);
    int close_error = 0;
    if (is_kept_pipe(entry)) {
        unlock_entry(entry);
    } else if (::close(entry.descriptor) != 0 && errno != EINTR) {
        // Linux releases the descriptor, and with it the locks, even when close reports EINTR,
        // so that is no failure.
        close_error = errno;
    }
    free_entry(entry);
    if (write_failure.system_error != 0) return write_failure;
    return {close_error, stage_closing};
}

// The characters of an item that does not fit the room left: the buffer is written out each
// time it is full, under the locks, which the file then keeps until the close, so that no run
// that locks comes between its pieces. Out of line, so that the usual single copy needs no
// frame.
[[gnu::noinline]] void write_in_pieces(open_file_entry& entry, std::string_view chars) {
    while (!chars.empty()) {
        if (entry.buffer_count == buffer_size) {
            const file_failure failure = write_out(entry);
            if (failure.system_error != 0) {
                // Closed and freed first, so that the error stop does not report it again.
                take_back_unfinished_text(entry);
                if (!is_kept_pipe(entry)) ::close(entry.descriptor);
                free_entry(entry);
                stop_with_error(error_number_for(failure.stage, failure.system_error));
            }
            entry.buffer_count = 0;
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
    // No free buffer is no free handle.
    char* buffer = lend_buffer();
    if (buffer == nullptr) stop_with_error(error_path_file_access, where);

    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    entry.locked = false;
    entry.placed = false;
    entry.overwriting = false;
    entry.whole_lines = false;
    entry.abandoned = false;
    if (kept_file* pipe = kept_pipe_still_named(entry.name)) {
        entry.descriptor = pipe->descriptor;
        entry.kept = pipe;
        entry.regular = false;
    } else {
        // A sync that fails here is the write-back of a file this run wrote to before.
        int failure = make_room_for_kept_file(entry.name);
        if (failure != 0) {
            buffer_lent[(buffer - file_buffers[0]) / buffer_size] = false;
            stop_with_error(failure == EMFILE ? error_path_file_access : error_device_io, where);
        }
        entry.descriptor = open_for_writing(entry.name);
        failure = entry.descriptor < 0 ? errno : bind_descriptor(entry);
        if (failure != 0) {
            buffer_lent[(buffer - file_buffers[0]) / buffer_size] = false;
            if (entry.descriptor >= 0 && !is_kept_pipe(entry)) ::close(entry.descriptor);
            stop_with_error(error_number_for(stage_opening, failure), where);
        }
    }
    if (entry.kept != nullptr) entry.kept->busy = true;
    entry.buffer = buffer;
    entry.buffer_count = 0;
    entry.in_use = true;
    ++files_in_use;
}

void keep_whole_lines(int file_number) {
    if (file_is_open(file_number)) open_files[file_number].whole_lines = true;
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
