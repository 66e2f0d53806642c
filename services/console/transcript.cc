/*
 * Collects redirected output in one static 512-byte buffer, which goes to standard output when a
 * chunk ends in a newline, when the next chunk would not fit, or on an explicit flush. Until
 * start_transcript runs, written text is dropped.
 */
#include "services/console/transcript.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "services/signals.h"

namespace kestrune {
namespace {

struct transcript_state {
    bool kept;       // the output is redirected and the console has started
    char text[512];  // transcript text not yet written
    std::size_t length;
};

transcript_state transcript{};

}  // namespace

void start_transcript() {
    transcript.kept = true;
}

void flush_transcript() {
    write_all(STDOUT_FILENO, transcript.text, transcript.length);
    transcript.length = 0;
}

void transcript_write(std::string_view chars) {
    if (!transcript.kept) return;
    if (transcript.length + chars.size() > sizeof(transcript.text)) flush_transcript();
    // The flush above has already emptied the buffer here, so writing directly keeps the text in
    // order.
    if (chars.size() > sizeof(transcript.text)) {
        write_all(STDOUT_FILENO, chars.data(), chars.size());
        return;
    }
    std::memcpy(transcript.text + transcript.length, chars.data(), chars.size());
    transcript.length += chars.size();
    if (!chars.empty() && chars.back() == '\n') flush_transcript();
}

}  // namespace kestrune
