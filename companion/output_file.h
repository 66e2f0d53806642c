// The companions' outputs: which file a name or a descriptor is, and a file written whole or not
// at all, through a temporary file in its directory that is renamed over it once complete.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace kestrune::companion {

// A file as the system knows it (device and inode), so that two names, a link or a
// redirected standard stream are seen to be the same file.
struct file_identity {
    std::string absent_path;  // for a name not yet taken: its directory resolved, and the name
    bool exists = false;
    bool regular = false;
    bool character_device = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// A name that is not yet a file is known by its directory's real path and its last part, so
// that two outputs to one new file are seen to be one as well.
file_identity identity_of_path(const std::string& path);
file_identity identity_of_descriptor(int fd);
bool same_file(const file_identity& a, const file_identity& b);

struct output_file;
void abandon_output(output_file& out);

// An output being written. A regular file (or a name not yet taken) is written to a temporary
// file beside it; a device or a FIFO is written in place, since renaming over it would replace
// the device itself.
struct output_file {
    std::string path;       // the name the user gave
    std::string target;     // the file the text ends up in (a link followed)
    std::string temporary;  // empty when written in place
    int descriptor = -1;    // of the temporary file, for its mode and its sync
    std::ofstream stream;

    // An output left unfinished (a return on an error) leaves no temporary file behind.
    ~output_file() { abandon_output(*this); }
};

// Opens the output for writing; false with `error` set when it cannot be made.
bool begin_output(output_file& out, const std::string& path, std::string& error);
// Flushes, syncs and renames the temporary file into place; on any failure it is removed and
// the old file (if any) is left as it was.
bool finish_output(output_file& out, std::string& error);
// Whether the output can be begun afresh (a temporary file), and beginning it so: what was
// written to it is dropped.
bool output_restarts(const output_file& out);
void restart_output(output_file& out);
// Removes the temporary file of an output that is not to be finished.
void abandon_output(output_file& out);

// begin, the text, finish: for outputs made whole in memory.
bool write_output(const std::string& path, const std::string& text, std::string& error);

}  // namespace kestrune::companion
