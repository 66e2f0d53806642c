// Where a name given for an output leads: its links followed and its directory resolved, so that
// the output replaces the file a link names and two names of one file are seen to be one.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kestrune::companion {

struct output_target {
    std::string path;  // the real name: its directory's real path and the last part, no link
    bool exists = false;
    struct stat status {};  // of the file, when it exists
};

// Follows the links of the name itself (a link to a file not yet made leads to that name) and
// resolves its directory; a link to a device, a FIFO or a terminal is kept as the name to open; a
// directory that does not exist yet is resolved as far as it exists and the rest taken as written.
// False with the reason (errno's text, or why a link is not followed): a link in a sticky directory
// that anyone may write is followed only when its owner is the directory's or ours, whatever the
// system's setting, since another user may have planted it.
[[nodiscard]] bool resolve_output_target(const std::string& path, output_target& target,
                                         std::string& error);

// The directory part of a path ("." for a bare name) and its last part.
std::string directory_of(const std::string& path);
std::string last_part_of(const std::string& path);

}  // namespace kestrune::companion
