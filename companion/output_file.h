// The companions' outputs, each written whole or not at all: into a temporary file beside the
// file that its name leads to, synced and renamed over it once complete.
#pragma once

#include <ext/stdio_filebuf.h>
#include <optional>
#include <ostream>
#include <string>

namespace kestrune::companion {

struct output_file;
void abandon_output(output_file& out);

// An output being written. A regular file, or a name not yet taken, gets a temporary file of a
// name no one can guess in the real directory of its target, made afresh (never a link or a file
// that was there); renamed over the old file, it takes the old file's mode, owner and group.
// Where that cannot be, because the old file has other links, which would keep the old text,
// or because its owner and group cannot be given to a new file, the old file is written in
// place once the text is whole. A device, a FIFO or a terminal is written in place as it goes,
// since renaming over it would replace the device itself.
struct output_file {
    std::string path;       // the name the user gave, for messages
    std::string target;     // the file the text ends up in: links followed, directory resolved
    std::string temporary;  // empty when written in place as it goes
    int descriptor = -1;    // where the text goes: the temporary, or the device written in place
    int in_place = -1;      // the old file, when the whole text is copied into it at the end
    std::optional<__gnu_cxx::stdio_filebuf<char>> buffer;  // over a copy of the descriptor
    std::ostream stream{nullptr};

    // An output left unfinished (a return on an error) leaves no temporary file behind.
    ~output_file() { abandon_output(*this); }
};

// Opens the output for writing; false with `error` set ("cannot write PATH: reason") when it
// cannot be made. The text goes to `stream`, or to `descriptor` (a child process may write it).
[[nodiscard]] bool begin_output(output_file& out, const std::string& path, std::string& error);
// Flushes and syncs the text, then renames the temporary file into place (or copies the text
// into the old file); on any failure the temporary file is removed and the old file is left as
// it was (but for a failure while it is written in place).
[[nodiscard]] bool finish_output(output_file& out, std::string& error);
// Whether the output can be begun afresh (a temporary file), and beginning it so: what was
// written to it is dropped.
[[nodiscard]] bool output_restarts(const output_file& out);
void restart_output(output_file& out);
// Removes the temporary file of an output that is not to be finished.
void abandon_output(output_file& out);

// begin, the text, finish: for outputs made whole in memory.
[[nodiscard]] bool write_output(const std::string& path, const std::string& text,
                                std::string& error);

}  // namespace kestrune::companion
