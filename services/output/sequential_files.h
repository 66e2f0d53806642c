// Append-only text files under file numbers 1..255: open (creating a missing file), buffered
// writing at the computed write position, close. Every failure stops the run.
#pragma once

#include <source_location>
#include <string_view>

#include "services/errors.h"

namespace kestrune {

inline constexpr int max_file_number = 255;

// Opens the file read-write (creating it empty when missing) and places the write position at
// the first byte 26 of its last 128 bytes, or else at its end. The file is never truncated; a
// failed write takes back only what the failing open wrote, leaving the file as it was opened.
void open_for_append(std::string_view name, int file_number,
                     std::source_location where = std::source_location::current());

// Writes out the buffer and closes; a file number that is not open is passed over.
void close_file(int file_number, std::source_location where = std::source_location::current());

void close_all_files(std::source_location where = std::source_location::current());

bool file_is_open(int file_number);

// The characters of a print statement item directed to an open file.
void write_to_file(int file_number, std::string_view chars);

// For the error stop: closes like close_file but returns the error number of a failure
// (error_none when the file closed cleanly) with its location, instead of stopping.
error_number close_file_reporting(int file_number, fault_location* location);

}  // namespace kestrune
