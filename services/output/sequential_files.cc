#include "services/output/sequential_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

constexpr int buffer_size = 512;    // characters collected before a piece goes to the file
constexpr int tail_length = 128;    // how far before the end a byte 26 is looked for
constexpr int name_capacity = 256;  // longest name kept, with its terminating NUL
constexpr char end_of_file_mark = 26;

struct open_file_entry {
    bool in_use;                    // the number is open
    bool positioned;                // a regular file, written at write_position; a device or a pipe
                                    // takes its pieces in sequence
    int descriptor;                 // opened read-write
    off_t write_position;           // where the next piece goes
    off_t size_at_open;             // a regular file's size when it was opened
    int overwritten_count;          // bytes after a byte 26 that the new text goes over
    char overwritten[tail_length];  // those bytes as they were at the open
    int buffer_count;               // characters waiting in buffer
    char name[name_capacity];       // the name as the caller passed it, NUL-terminated
    char buffer[buffer_size];
};

open_file_entry open_files[max_file_number + 1];  // indexed by file number; 0 is unused
int files_in_use = 0;                             // entries with in_use set

enum file_stage { stage_opening, stage_writing, stage_closing };

struct failure_row {
    int system_error;
    error_number
        on_opening;  // open (creating a missing file), fcntl, fstat, the scan for a byte 26
    error_number on_writing;
    error_number on_closing;
};

// How a refusal of the system becomes an error number; any error not listed gives 75.
// Opening always asks to create a missing file, so ENOENT means a missing directory on the path
// (or a symbolic link into one), ENOSPC or EDQUOT no room for another entry, and EACCES or EPERM
// either an existing file that may not be opened read-write or a directory that takes no new
// entry. Another program's lease shows as EAGAIN, since the open does not wait for it.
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

// One open that creates a missing file. Never O_APPEND: the text goes to the write position,
// which may lie before the end. O_NONBLOCK makes a file under another program's lease refuse at
// once instead of holding the run until the lease is broken.
int open_read_write(const char* name) {
    constexpr int flags = O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor = 0;
    do {
        descriptor = ::open(name, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Places the write position at the first byte 26 within the last 128 bytes, or at the end.
// Returns 0, or the system error.
int place_write_position(open_file_entry& entry) {
    // The writes may wait as usual; no operation on the file relies on O_NONBLOCK after the open.
    if (::fcntl(entry.descriptor, F_SETFL, 0) != 0) return errno;
    struct stat status {};
    if (::fstat(entry.descriptor, &status) != 0) return errno;
    entry.positioned = S_ISREG(status.st_mode);
    entry.write_position = 0;
    entry.size_at_open = status.st_size;
    entry.overwritten_count = 0;
    if (!entry.positioned || status.st_size == 0) return 0;

    const off_t start = std::max<off_t>(0, status.st_size - tail_length);
    char tail[tail_length];
    ssize_t got = 0;
    do {
        got = ::pread(entry.descriptor, tail, static_cast<std::size_t>(status.st_size - start),
                      start);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    const void* mark = std::memchr(tail, end_of_file_mark, static_cast<std::size_t>(got));
    entry.write_position = start + (mark != nullptr ? static_cast<const char*>(mark) - tail : got);
    entry.overwritten_count = static_cast<int>(start + got - entry.write_position);
    std::memcpy(entry.overwritten, tail + (entry.write_position - start),
                static_cast<std::size_t>(entry.overwritten_count));
    return 0;
}

// After a failed write: the pieces of this open that did land are taken back, so that a stop
// leaves no torn line or block for the next run to append to. The file gets its size and its
// tail as they were at the open; nothing written by an earlier open is touched.
void take_back_unfinished_text(open_file_entry& entry) {
    if (!entry.positioned) return;
    struct stat status {};
    if (::fstat(entry.descriptor, &status) == 0 && status.st_size > entry.size_at_open) {
        if (::ftruncate(entry.descriptor, entry.size_at_open) != 0) return;
    }
    if (entry.overwritten_count == 0) return;
    const off_t at = entry.size_at_open - entry.overwritten_count;
    // A failure here adds nothing to the one that the stop reports.
    if (::pwrite(entry.descriptor, entry.overwritten,
                 static_cast<std::size_t>(entry.overwritten_count), at) < 0) {
        return;
    }
}

// Writes the buffered characters at the write position. A short count is followed by a write of
// the rest, which completes it or tells why the medium stops (ENOSPC, EFBIG); a medium that
// takes nothing without saying why counts as full. Returns 0, or the system error.
int write_buffer(open_file_entry& entry) {
    int done = 0;
    while (done < entry.buffer_count) {
        const char* from = entry.buffer + done;
        const auto left = static_cast<std::size_t>(entry.buffer_count - done);
        const ssize_t got = entry.positioned
                                ? ::pwrite(entry.descriptor, from, left, entry.write_position)
                                : ::write(entry.descriptor, from, left);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return ENOSPC;
        done += static_cast<int>(got);
        entry.write_position += got;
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
    // Linux releases the descriptor even when close reports EINTR, so that is no failure.
    const int close_error = ::close(entry.descriptor) != 0 && errno != EINTR ? errno : 0;
    free_entry(entry);
    if (write_error != 0) return {write_error, stage_writing};
    return {close_error, stage_closing};
}

// The characters of an item that does not fit the room left: the buffer is written out each
// time it is full. Out of line, so that the usual single copy needs no frame.
[[gnu::noinline]] void write_in_pieces(open_file_entry& entry, std::string_view chars) {
    while (!chars.empty()) {
        if (entry.buffer_count == buffer_size) {
            const int failure = write_buffer(entry);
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
    entry.descriptor = open_read_write(entry.name);
    if (entry.descriptor < 0) stop_with_error(error_number_for(stage_opening, errno), where);
    const int failure = place_write_position(entry);
    if (failure != 0) {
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
