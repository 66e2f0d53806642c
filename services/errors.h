// The one way out on failure, declared for every unit: the error numbers, their messages, the
// fault location, and the run-time error stop and the break stop (implemented in error_stop.cc).
#pragma once

#include <cstdint>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace kestrune {

// Where in the source a call was made, of which the fault location takes the file and the line.
// The standard library's source location needs support that some compilers lack (the clang of
// the fuzz tree, whose header then declares nothing); their builtins give the same two facts.
#if defined(__cpp_lib_source_location)
using code_location = std::source_location;
#else
struct code_location {
    static constexpr code_location current(const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE()) noexcept {
        code_location where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

  private:
    const char* file_ = "";
    unsigned line_ = 0;
};
#endif

// Error numbers that this system raises; each selects a fixed message.
enum error_number : int {
    error_none = 0,  // no failure (a file that closed cleanly)
    error_illegal_function_call = 5,
    error_overflow = 6,
    error_division_by_zero = 11,
    error_device_fault = 25,
    error_bad_file_name_or_number = 52,
    error_file_already_open = 55,
    error_device_io = 57,
    error_disk_full = 61,
    error_input_past_end = 62,
    error_too_many_files = 67,
    error_device_unavailable = 68,
    error_permission_denied = 70,
    error_disk_not_ready = 71,
    error_disk_media = 72,
    error_path_file_access = 75,
    error_path_not_found = 76,
};

// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(int number);

// Where a fault happened: a segment naming the source unit and an offset naming the line, so
// that two different failing operations show two different addresses.
struct fault_location {
    std::uint16_t segment;
    std::uint16_t offset;
};
fault_location locate(code_location where);

// Writes one report: line end, "<message> in module KESTRUNE at address SSSS:OOOO", line end.
void write_error_report(error_number number, fault_location location);

// The error stop: the report on the standard output stream, every open file closed, a key wait
// on a console, exit status 0.
[[noreturn]] void stop_with_error(error_number number,
                                  code_location where = code_location::current());

// For a companion that makes a run in a child process: once set, an error stop ends the process
// with exit status stop_status_base plus its error number in place of 0 (after the same report
// and closes), so that the parent learns the number from the status. Never set in kestrune.
inline constexpr int stop_status_base = 100;
void end_stops_with_error_status();

// Ctrl-C or Ctrl-Break during an entry: "*Break*" at the cursor, then the end of an error stop.
[[noreturn]] void break_stop();

}  // namespace kestrune
