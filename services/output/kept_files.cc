#include "services/output/kept_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrune {
namespace {

// data.out and stats.out, and room for a probe's files.
constexpr int kept_capacity = 8;
kept_file kept_files[kept_capacity];
int next_replaced = 0;  // the entry that gives way when every entry is in use

int open_retrying(const char* name, int flags) {
    int descriptor = 0;
    do {
        descriptor = ::open(name, flags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A second open file of the file that `writer` is open on, read-only: through /proc, so that it
// is the same file whatever the name leads to now; without /proc, the name, which the writer's
// lock holds in place against every run.
int open_reader(const char* name, int writer) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", writer);
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int reader = open_retrying(path, flags);
    if (reader >= 0 || errno != ENOENT) return reader;
    return open_retrying(name, flags);
}

// A file system that cannot sync a file (EINVAL) has nothing to report.
int sync_data(int descriptor) {
    int result = 0;
    do {
        result = ::fdatasync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL ? 0 : errno;
}

// Syncs a regular file's data and closes the descriptor. Returns 0 or the sync's system error.
int release(kept_file& kept) {
    const int failure = kept.pipe ? 0 : sync_data(kept.descriptor);
    forget_kept_file(kept);
    return failure;
}

// The entry of `name`, else a free one, named.
kept_file& entry_for(std::string_view name) {
    if (kept_file* named = kept_file_named(name)) return *named;
    // make_room_for_kept_file has left a free entry.
    kept_file* free_entry = nullptr;
    for (kept_file& kept : kept_files) {
        if (!kept.in_use) {
            free_entry = &kept;
            break;
        }
    }
    std::memcpy(free_entry->name, name.data(), name.size());
    free_entry->name[name.size()] = '\0';
    return *free_entry;
}

// The entry keeps `descriptor` for the run, with the identity of the file it is open on.
void fill_entry(kept_file& entry, int descriptor, bool pipe, dev_t device, ino_t inode) {
    entry.in_use = true;
    entry.pipe = pipe;
    entry.descriptor = descriptor;
    entry.device = device;
    entry.inode = inode;
    entry.own_count = 0;
}

}  // namespace

kept_file* kept_file_named(std::string_view name) {
    for (kept_file& kept : kept_files) {
        if (kept.in_use && std::string_view(kept.name) == name) return &kept;
    }
    return nullptr;
}

int make_room_for_kept_file(std::string_view name) {
    for (const kept_file& kept : kept_files) {
        if (!kept.in_use || std::string_view(kept.name) == name) return 0;
    }
    for (int tried = 0; tried < kept_capacity; ++tried) {
        kept_file& oldest = kept_files[next_replaced];
        next_replaced = (next_replaced + 1) % kept_capacity;
        if (!oldest.busy) return release(oldest);
    }
    return EMFILE;
}

int keep_reader(std::string_view name, int writer, dev_t device, ino_t inode, kept_file** kept) {
    kept_file& entry = entry_for(name);
    *kept = &entry;
    if (entry.in_use && !entry.pipe && entry.device == device && entry.inode == inode) return 0;
    if (entry.in_use) forget_kept_file(entry);
    const int reader = open_reader(entry.name, writer);
    if (reader < 0) return errno;
    fill_entry(entry, reader, false, device, inode);
    return 0;
}

void keep_pipe(std::string_view name, int writer, dev_t device, ino_t inode) {
    kept_file& entry = entry_for(name);
    if (entry.in_use) forget_kept_file(entry);
    fill_entry(entry, writer, true, device, inode);
}

void forget_kept_file(kept_file& kept) {
    ::close(kept.descriptor);
    kept.in_use = false;
    kept.busy = false;
}

int sync_and_release_kept_files() {
    int first_failure = 0;
    for (kept_file& kept : kept_files) {
        if (!kept.in_use) continue;
        const int failure = release(kept);
        if (first_failure == 0) first_failure = failure;
    }
    return first_failure;
}

}  // namespace kestrune
