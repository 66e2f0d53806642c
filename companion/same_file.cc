/*
 * Reduces paths and open descriptors to comparable identities, then checks each output against the
 * inputs and the outputs before it, returning the first clash as a message.
 */
#include "companion/same_file.h"

#include <sys/stat.h>

#include "companion/output_target.h"

namespace kestrune::companion {
namespace {

file_identity identity_from(const struct stat& s) {
    file_identity id;
    id.exists = true;
    id.regular = S_ISREG(s.st_mode);
    id.character_device = S_ISCHR(s.st_mode);
    id.device = s.st_dev;
    id.inode = s.st_ino;
    return id;
}

}  // namespace

file_identity identity_of_path(const std::string& path) {
    output_target target;
    std::string error;
    // The default identity neither exists nor has a path, so same_file matches it with nothing,
    // not even another like it.
    if (!resolve_output_target(path, target, error)) return {};
    if (target.exists) return identity_from(target.status);
    file_identity id;
    id.absent_path = target.path;
    return id;
}

file_identity identity_of_descriptor(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) != 0) return {};
    return identity_from(s);
}

bool same_file(const file_identity& a, const file_identity& b) {
    if (!a.exists && !b.exists) return !a.absent_path.empty() && a.absent_path == b.absent_path;
    // An inode number is unique only within its file system, so the device must match too.
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

std::string shared_file_problem(const std::vector<named_file>& inputs,
                                const std::vector<named_file>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const named_file& out = outputs[i];
        if (out.file.character_device) continue;
        for (const named_file& in : inputs) {
            if (same_file(out.file, in.file))
                return out.what + " is " + in.what + "; it is never written over";
        }
        // Only earlier outputs are looked at, so that no output is compared with itself and the
        // message names the pair in the order given.
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(out.file, outputs[j].file))
                return outputs[j].what + " and " + out.what + " are the same file";
        }
    }
    return {};
}

}  // namespace kestrune::companion
