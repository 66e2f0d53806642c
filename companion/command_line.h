// The command line's shared rules: the exit statuses, the one refusal line, a count with its
// noun, and input shown in a message with its control bytes escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::companion {

inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1;  // bad data, a failed output, a run that stopped
inline constexpr int exit_bad_usage = 2;

// "PROGRAM: message" on the standard error, and for bad usage the line that points to --help.
// Returns the status, for `return refuse(...)`.
int refuse(const char* program, int status, const std::string& message);
// "PROGRAM: message" alone, for a warning or a report.
void tell(const char* program, const std::string& message);

// "1 correlation", "2 correlations".
std::string count_of(std::size_t count, std::string_view noun);

// The text with every control byte but the line feed shown as \t, \r or \xHH (and \ as \\), so
// that a file name or a value echoed in a message cannot drive the terminal.
std::string escaped(std::string_view text);

// A standard stream that the companion was started without (closed) gets a descriptor that
// fails every write and read: its writes fail as they should, and no file opened later takes
// its number.
void hold_standard_streams();

}  // namespace kestrune::companion
