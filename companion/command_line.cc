/*
 * Prints refusals and reports through tell, which escapes the message itself, so callers pass raw
 * text (escaping it beforehand would double its backslashes), and fills standard streams found
 * closed.
 */
#include "companion/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kestrune::companion {

int refuse(const char* program, int status, const std::string& message) {
    tell(program, message);
    if (status == exit_bad_usage) std::fprintf(stderr, "Try '%s --help'.\n", program);
    return status;
}

void tell(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, escaped(message).c_str());
}

std::string count_of(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text.append(noun);
    return count == 1 ? text : text + "s";
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; as a signed char
        // they would be negative and fail the 0x20 test.
        if (byte == '\n' || (byte >= 0x20 && byte != 0x7f && byte != '\\')) {
            out += c;
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

void hold_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        // Opened for the other direction than the stream's own, so that its use fails (EBADF).
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // open takes the lowest free number and the lower streams are already filled, so held
        // normally equals fd and must stay open; a different number is copied onto fd and then
        // closed.
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

}  // namespace kestrune::companion
