/*
 * Reads until the end of input instead of asking for a size first, since a pipe has none to give.
 */
#include "run/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune::run {

// After a failure text may still hold the part read so far, so callers must go by the result.
bool read_text_file(const std::string& path, std::size_t most, std::string& text,
                    std::string& error) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    char bytes[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        // Checked before appending, so text never grows past the bound; exactly that many bytes
        // are still accepted.
        if (text.size() + static_cast<std::size_t>(got) > most) {
            error = "larger than " + std::to_string(most) + " bytes";
            ::close(fd);
            return false;
        }
        text.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

}  // namespace kestrune::run
