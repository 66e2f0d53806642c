// Which file a name or a descriptor is (device and inode, or for a name not yet taken its real
// path), so that no output is written over an input or over another output, whatever names it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrune::companion {

struct file_identity {
    std::string absent_path;  // for a name not yet taken: its real path, links followed
    bool exists = false;
    bool regular = false;
    bool character_device = false;
    dev_t device = 0;
    ino_t inode = 0;
};

file_identity identity_of_path(const std::string& path);
file_identity identity_of_descriptor(int fd);
[[nodiscard]] bool same_file(const file_identity& a, const file_identity& b);

// A file and the words a message names it by ("--csv out.csv", "the input file stats.out").
struct named_file {
    std::string what;
    file_identity file;
};

// Why the outputs cannot be written: one is an input, or two are one file; empty when none is.
// Character devices (a terminal, /dev/null) are written in place and may be shared.
std::string shared_file_problem(const std::vector<named_file>& inputs,
                                const std::vector<named_file>& outputs);

}  // namespace kestrune::companion
