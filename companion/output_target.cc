#include "companion/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrune::companion {
namespace {

// As many links as the system follows in one name.
constexpr int link_limit = 40;

// The real path of a directory; one that does not exist yet is resolved as far as it exists and
// the rest appended as written. Empty with errno set when a part that exists cannot be resolved.
std::string real_directory(const std::string& directory) {
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved)) return resolved;
    if (errno != ENOENT || directory == "/" || directory == ".") return {};
    const std::string last = last_part_of(directory);
    const std::string parent = real_directory(directory_of(directory));
    if (parent.empty()) return {};
    if (last.empty() || last == ".") return parent;
    if (last == "..") return parent.substr(0, std::max<std::size_t>(parent.rfind('/'), 1));
    return (parent == "/" ? "" : parent) + "/" + last;
}

// A link that another user may have planted: in a directory with the sticky bit that anyone may
// write, owned neither by the directory's owner nor by us.
bool planted(const std::string& link, const struct stat& link_status) {
    struct stat directory {};
    if (::stat(directory_of(link).c_str(), &directory) != 0) return false;
    const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return shared && link_status.st_uid != ::geteuid() && link_status.st_uid != directory.st_uid;
}

}  // namespace

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_part_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool resolve_output_target(const std::string& path, output_target& target, std::string& error) {
    target = {};
    std::string name = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                error = std::strerror(errno);
                return false;
            }
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            target.exists = true;
            break;
        }
        if (links == link_limit) {
            error = std::strerror(ELOOP);
            return false;
        }
        if (planted(name, status)) {
            error = "a link in a shared sticky directory that another user owns, not followed";
            return false;
        }
        // A link to a device, a FIFO or a terminal is opened through the link, which the kernel
        // follows: /dev/stdout leads to a pipe that has no name to resolve.
        struct stat leads_to {};
        if (::stat(name.c_str(), &leads_to) == 0 && !S_ISREG(leads_to.st_mode) &&
            !S_ISDIR(leads_to.st_mode)) {
            target.path = name;
            target.exists = true;
            target.status = leads_to;
            return true;
        }
        char to[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), to, sizeof to - 1);
        if (length < 0) {
            error = std::strerror(errno);
            return false;
        }
        const std::string leads(to, static_cast<std::size_t>(length));
        name = leads.front() == '/' ? leads : directory_of(name) + "/" + leads;
    }
    const std::string directory = real_directory(directory_of(name));
    if (directory.empty()) {
        error = std::strerror(errno);
        return false;
    }
    target.path = (directory == "/" ? "" : directory) + "/" + last_part_of(name);
    if (target.exists && ::lstat(target.path.c_str(), &target.status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kestrune::companion
