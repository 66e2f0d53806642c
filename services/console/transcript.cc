#include "services/console/transcript.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "services/signals.h"

namespace kestrune {
namespace {

struct transcript_state {
    bool kept;          // the output is redirected and the console has started
    bool always_ready;  // the output is a regular file or /dev/null
    // Room for a whole report (67 short lines at 10 variables), so that it is one write.
    char text[8192];  // transcript text not yet written
    std::size_t length;
};

transcript_state transcript{};

// poll always finds a regular file or /dev/null ready, so the wait before each write is left
// out for them; a pipe, a socket or another device may be full and keeps it.
bool output_always_ready() {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) return false;
    if (S_ISREG(status.st_mode)) return true;
    return S_ISCHR(status.st_mode) && status.st_rdev == ::makedev(1, 3);
}

}  // namespace

void start_transcript() {
    transcript.kept = true;
    transcript.always_ready = output_always_ready();
}

void flush_transcript() {
    if (transcript.length == 0) return;
    if (transcript.always_ready) {
        write_all_unwaited(STDOUT_FILENO, transcript.text, transcript.length);
    } else {
        write_all(STDOUT_FILENO, transcript.text, transcript.length);
    }
    transcript.length = 0;
}

void transcript_write(std::string_view chars) {
    if (!transcript.kept) return;
    if (transcript.length + chars.size() > sizeof(transcript.text)) flush_transcript();
    if (chars.size() > sizeof(transcript.text)) {
        write_all(STDOUT_FILENO, chars.data(), chars.size());
        return;
    }
    std::memcpy(transcript.text + transcript.length, chars.data(), chars.size());
    transcript.length += chars.size();
}

}  // namespace kestrune
