// Append-only text files under file numbers 1..255: open (creating a missing file), lock,
// buffered writing at the end or over a byte 26, close. Every failure stops the run.
#pragma once

#include <string_view>

#include "services/errors.h"

namespace kestrune {

inline constexpr int max_file_number = 255;

// A byte 26 within the last end_mark_window bytes of a file is where the next text goes.
inline constexpr char end_mark_byte = 26;
inline constexpr int end_mark_window = 128;

// Opens the file for writing (creating it empty when missing) and locks it until it is closed,
// against other runs and other programs (a lock kept by another program past a bounded wait
// stops the run with "Permission denied"). A regular file's write position, read under the
// lock, is the first byte 26 of its last 128 bytes after this run's own last text there, or
// else its end as it is at the write; the file is never truncated, and a failed write takes
// back only what the failing open wrote. A pipe or a device takes the text in sequence; a FIFO
// or pipe stays open until finish_files, a FIFO without a reader stops the run with "Device
// unavailable". When a termination signal ends a wait (for the lock, for room in a pipe), the
// rest of the file's text is dropped, for the safe point after its close to end the run.
void open_for_append(std::string_view name, int file_number,
                     code_location where = code_location::current());

// Writes out the buffer and closes; a file number that is not open is passed over.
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
