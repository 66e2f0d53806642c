// Append-only text files under file numbers 1..255: open (creating a missing file), buffered
// writing, and at the close one locked append at the end or over a byte 26. Every failure stops
// the run.
#pragma once

#include <string_view>

#include "services/errors.h"

namespace kestrune {

inline constexpr int max_file_number = 255;

// A byte 26 within the last end_mark_window bytes of a file is where the next text goes.
inline constexpr char end_mark_byte = 26;
inline constexpr int end_mark_window = 128;
// What one open collects before it goes to the file: a whole sample's data.out lines fit.
inline constexpr int file_buffer_capacity = 1 << 19;
// Files open at the same time; one more stops the run with "Path/File access error".
inline constexpr int max_files_open_at_once = 4;

// Opens the file for writing (creating it empty when missing); the text collected until the
// close goes to the file in one append there. A pipe or a device takes the text in sequence; a
// FIFO or pipe stays open until finish_files, a FIFO without a reader stops the run with
// "Device unavailable".
void open_for_append(std::string_view name, int file_number,
                     code_location where = code_location::current());

// A failed write keeps the whole lines of this open that landed (data.out's lines), instead of
// taking back all of its text (a stats.out block).
void keep_whole_lines(int file_number);

// Writes out the buffer and closes; a file number that is not open is passed over. A regular
// file is locked for the write against other runs and other programs (a lock kept by another
// program past a bounded wait stops the run with "Permission denied"), and its name looked up
// under the lock: a name that leads to another file, or to none, is opened again. The write
// position, read under the lock, is the first byte 26 of its last 128 bytes after this run's
// own last text there, or else its end; the file is never truncated, and a failed write takes
// back only what this open wrote (beyond its whole lines, after keep_whole_lines). A pipe or a
// device takes pieces of at most PIPE_BUF bytes that end at line ends. When a termination
// signal ends a wait (for the lock, for room in a pipe), the rest of the file's text is
// dropped, for the safe point after the close to end the run.
void close_file(int file_number, code_location where = code_location::current());

void close_all_files(code_location where = code_location::current());

// At the run's end: closes every file, then syncs the data of every regular file the run
// appended to and closes the FIFOs and pipes kept open; a failed sync stops the run with
// "Device I/O error".
void finish_files(code_location where = code_location::current());

[[nodiscard]] bool file_is_open(int file_number);

// The characters of a print statement item directed to an open file.
void write_to_file(int file_number, std::string_view chars);

// For the error stop: closes like close_file but returns the error number of a failure
// (error_none when the file closed cleanly) with its location, instead of stopping.
error_number close_file_reporting(int file_number, fault_location* location);

// For the error stop, after the closes: the syncs and releases of finish_files, returning
// error_device_io with its location when a sync failed.
error_number finish_files_reporting(fault_location* location);

}  // namespace kestrune
