#include "companion/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "companion/output_target.h"

namespace kestrune::companion {
namespace {

bool fail(const output_file& out, std::string& error) {
    error = "cannot write " + out.path + ": " + std::strerror(errno);
    return false;
}

// The stream over a copy of the descriptor, which stays ours to sync and close.
bool attach_stream(output_file& out) {
    const int copy = ::fcntl(out.descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    out.buffer.emplace(copy, std::ios::out | std::ios::binary);
    out.stream.rdbuf(&*out.buffer);
    out.stream.clear();
    return true;
}

// A temporary file beside the target, named by 64 random bits: made afresh, so that a link or
// a file that someone put at a name they guessed is never written through.
int make_temporary(output_file& out) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            bits = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                   static_cast<unsigned long long>(::getpid()) << 32 ^
                   static_cast<unsigned long long>(attempt);
        }
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", bits);
        const std::string name =
            directory_of(out.target) + "/." + last_part_of(out.target) + suffix;
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.temporary = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The old file is given the text in place: opened as it is (not emptied until the text is
// whole), and only if it is still the file that was looked at.
bool open_in_place(output_file& out, const struct stat& old) {
    out.in_place = ::open(out.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (out.in_place < 0) return false;
    struct stat now {};
    if (::fstat(out.in_place, &now) != 0) return false;
    if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

bool write_at(int fd, const char* bytes, std::size_t length, off_t at) {
    while (length > 0) {
        const ssize_t put = ::pwrite(fd, bytes, length, at);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
        at += put;
    }
    return true;
}

// The whole text of the temporary file into the old one, which then ends where the text does.
bool copy_in_place(const output_file& out) {
    char bytes[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(out.descriptor, bytes, sizeof bytes, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_at(out.in_place, bytes, static_cast<std::size_t>(got), at)) return false;
        at += got;
    }
    return ::ftruncate(out.in_place, at) == 0 && ::fsync(out.in_place) == 0;
}

// The rename is made durable with the directory; a file system that cannot sync a directory
// has nothing to lose by it.
void sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A device, a FIFO or a terminal needs no sync, and most cannot have one.
bool synced_or_unsyncable(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

}  // namespace

bool begin_output(output_file& out, const std::string& path, std::string& error) {
    abandon_output(out);
    out.path = path;
    output_target target;
    if (!resolve_output_target(path, target, error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    out.target = target.path;
    const struct stat& old = target.status;
    if (target.exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return fail(out, error);
    }
    if (target.exists && !S_ISREG(old.st_mode)) {
        out.descriptor = ::open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out.descriptor < 0 || !attach_stream(out)) {
            const bool failed = fail(out, error);
            abandon_output(out);
            return failed;
        }
        return true;
    }
    out.descriptor = make_temporary(out);
    if (out.descriptor < 0) return fail(out, error);
    if (target.exists) {
        // A file of other links keeps them only when written in place; one of another owner or
        // group keeps them in place too when a new file cannot be given them.
        bool keep_in_place = old.st_nlink > 1;
        if (!keep_in_place && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
            keep_in_place = ::fchown(out.descriptor, old.st_uid, old.st_gid) != 0;
        // After the owner: a change of owner clears the set-user and set-group bits.
        const mode_t mode = keep_in_place ? 0600 : old.st_mode & 07777;
        if (::fchmod(out.descriptor, mode) != 0 || (keep_in_place && !open_in_place(out, old))) {
            const bool failed = fail(out, error);
            abandon_output(out);
            return failed;
        }
    }
    if (!attach_stream(out)) {
        const bool failed = fail(out, error);
        abandon_output(out);
        return failed;
    }
    return true;
}

bool finish_output(output_file& out, std::string& error) {
    errno = 0;
    out.stream.flush();
    const bool written = static_cast<bool>(out.stream) && out.buffer && out.buffer->close();
    if (!written) {
        if (errno == 0) errno = EIO;
        const bool failed = fail(out, error);
        abandon_output(out);
        return failed;
    }
    bool done = true;
    if (out.temporary.empty()) {
        done = synced_or_unsyncable(out.descriptor) && ::close(out.descriptor) == 0;
        out.descriptor = -1;
    } else if (out.in_place >= 0) {
        done = copy_in_place(out) && ::close(out.in_place) == 0;
        out.in_place = -1;
    } else {
        // Synced before the rename, so that a crash leaves the old file or the whole new one.
        done = ::fsync(out.descriptor) == 0 && ::close(out.descriptor) == 0;
        out.descriptor = -1;
        done = done && ::rename(out.temporary.c_str(), out.target.c_str()) == 0;
        if (done) {
            out.temporary.clear();
            sync_directory(out.target);
        }
    }
    if (!done) fail(out, error);
    abandon_output(out);
    return done;
}

bool output_restarts(const output_file& out) {
    return !out.temporary.empty();
}

void restart_output(output_file& out) {
    out.stream.flush();
    if (::ftruncate(out.descriptor, 0) != 0 || ::lseek(out.descriptor, 0, SEEK_SET) != 0)
        out.stream.setstate(std::ios::badbit);
}

void abandon_output(output_file& out) {
    out.stream.rdbuf(nullptr);
    if (out.buffer) out.buffer->close();
    out.buffer.reset();
    for (int* fd : {&out.descriptor, &out.in_place}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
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
