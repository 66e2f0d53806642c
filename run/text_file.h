// A text file read whole for a companion's own use (a plan, a record): a file, a pipe or a FIFO,
// refused past a bound instead of filling memory from a device that never ends.
#pragma once

#include <cstddef>
#include <string>

namespace kestrune::run {

// False with "cannot be read: reason" or "larger than N bytes".
[[nodiscard]] bool read_text_file(const std::string& path, std::size_t most, std::string& text,
                                  std::string& error);

}  // namespace kestrune::run
