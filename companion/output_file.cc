#include "companion/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The mode a new file of this name would get: the old file's, or what the umask leaves of 0666.
mode_t mode_for(const struct stat* old) {
    if (old) return old->st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

file_identity identity_of_path(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) == 0) return identity_from(s);
    file_identity id;
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved))
        id.absent_path = std::string(resolved) + "/" + path.substr(slash + 1);
    return id;
}

file_identity identity_of_descriptor(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) != 0) return {};
    return identity_from(s);
}

bool same_file(const file_identity& a, const file_identity& b) {
    if (!a.exists && !b.exists) return !a.absent_path.empty() && a.absent_path == b.absent_path;
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool begin_output(output_file& out, const std::string& path, std::string& error) {
    out.path = path;
    out.target = path;
    out.temporary.clear();
    out.descriptor = -1;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        out.stream.open(path, std::ios::binary | std::ios::trunc);
        if (!out.stream) error = system_error("cannot write " + path);
        return static_cast<bool>(out.stream);
    }
    // A link is followed, so that the file it names is replaced and the link stays.
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) out.target = resolved;
    }
    const std::size_t slash = out.target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : out.target.substr(0, slash);
    const std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
    std::string name = (directory.empty() ? "" : directory) + "/." + base + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    out.descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out.descriptor < 0) {
        error = system_error("cannot write " + path);
        return false;
    }
    out.temporary = pattern.data();
    if (::fchmod(out.descriptor, mode_for(exists ? &old : nullptr)) != 0) {
        error = system_error("cannot write " + path);
        abandon_output(out);
        return false;
    }
    out.stream.open(out.temporary, std::ios::binary | std::ios::trunc);
    if (!out.stream) {
        error = system_error("cannot write " + path);
        abandon_output(out);
        return false;
    }
    return true;
}

bool finish_output(output_file& out, std::string& error) {
    out.stream.close();
    if (!out.stream) {
        error = system_error("cannot write " + out.path);
        abandon_output(out);
        return false;
    }
    if (out.temporary.empty()) return true;
    // Synced before the rename, so that a crash leaves the old file or the whole new one.
    if (::fsync(out.descriptor) != 0 || ::close(out.descriptor) != 0) {
        out.descriptor = -1;
        error = system_error("cannot write " + out.path);
        abandon_output(out);
        return false;
    }
    out.descriptor = -1;
    if (::rename(out.temporary.c_str(), out.target.c_str()) != 0) {
        error = system_error("cannot write " + out.path);
        abandon_output(out);
        return false;
    }
    out.temporary.clear();
    return true;
}

bool output_restarts(const output_file& out) {
    return !out.temporary.empty();
}

void restart_output(output_file& out) {
    out.stream.close();
    out.stream.open(out.temporary, std::ios::binary | std::ios::trunc);
}

void abandon_output(output_file& out) {
    if (out.stream.is_open()) out.stream.close();
    if (out.descriptor >= 0) ::close(out.descriptor);
    out.descriptor = -1;
    if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
    out.temporary.clear();
}

bool write_output(const std::string& path, const std::string& text, std::string& error) {
    output_file out;
    if (!begin_output(out, path, error)) return false;
    out.stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    return finish_output(out, error);
}

}  // namespace kestrune::companion
