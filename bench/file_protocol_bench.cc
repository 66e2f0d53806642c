// The per-line file protocol, call by call: every candidate sequence of system calls for one
// line of data.out, timed side by side on the file system of the working directory, with the
// older protocols kept for comparison; the lock families that Linux keeps apart; and the cost
// of the one sync at a run's end. Prints rows of a Markdown table.
//
// Each candidate appends 72-byte lines (10 variables) to its own file; the candidates take turns
// in rounds, so that a changing load meets them all alike, and each figure is the median over
// the rounds of the time per line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/output/print_statement.h"
#include "services/output/sequential_files.h"

namespace {

constexpr int lines_per_round = 2000;
constexpr int rounds = 15;
constexpr int tail_length = 128;
const char line[] = "  .123 -1.234   .345  1.456  -.567   .678 -1.789   .890  1.901  -.012 \r\n";
constexpr std::size_t line_length = sizeof line - 1;
static_assert(line_length == 72);

constexpr int write_flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void take_flock(int descriptor) {
    ::flock(descriptor, LOCK_EX | LOCK_NB);
}

void take_ofd_lock(int descriptor) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(descriptor, F_OFD_SETLK, &whole);
}

off_t status_size(int descriptor) {
    struct statx status {};
    ::statx(descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_INO, &status);
    return static_cast<off_t>(status.stx_size);
}

void read_tail(int descriptor, off_t size) {
    char tail[tail_length];
    const off_t start = std::max<off_t>(0, size - tail_length);
    if (::pread(descriptor, tail, static_cast<std::size_t>(size - start), start) < 0) std::abort();
    if (std::memchr(tail, 26, static_cast<std::size_t>(size - start)) != nullptr) std::abort();
}

void write_line(int descriptor) {
    if (::write(descriptor, line, line_length) != static_cast<ssize_t>(line_length)) std::abort();
}

int kept_reader = -1;  // the kept read-only descriptor of the candidate that uses one

// The protocol up to 7ef2e7c: no lock, the tail read through a read-write descriptor.
void protocol_7ef2e7c(const char* name) {
    const int descriptor = ::open(name, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    ::fcntl(descriptor, F_SETFL, 0);
    struct stat status {};
    ::fstat(descriptor, &status);
    read_tail(descriptor, status.st_size);
    if (::pwrite(descriptor, line, line_length, status.st_size) < 0) std::abort();
    ::close(descriptor);
}

// 245652c on a file as the run left it: no lock, no tail.
void protocol_unlocked_fast_path(const char* name) {
    const int descriptor = ::open(name, write_flags);
    status_size(descriptor);
    write_line(descriptor);
    ::close(descriptor);
}

// 245652c on any other file: a status before the locks and one after, the tail through a second
// open of /proc/self/fd.
void protocol_second_open(const char* name) {
    const int descriptor = ::open(name, write_flags);
    status_size(descriptor);
    take_flock(descriptor);
    take_ofd_lock(descriptor);
    const off_t size = status_size(descriptor);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int reader = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    read_tail(reader, size);
    ::close(reader);
    write_line(descriptor);
    ::close(descriptor);
}

// One read-write appending descriptor, the tail read through it (a FIFO opened so would be its
// own reader, which rules it out for the program).
void protocol_read_write(const char* name) {
    const int descriptor = ::open(name, O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    take_flock(descriptor);
    take_ofd_lock(descriptor);
    read_tail(descriptor, status_size(descriptor));
    write_line(descriptor);
    ::close(descriptor);
}

// The same with lseek(SEEK_END) for the size: no type or inode.
void protocol_read_write_lseek(const char* name) {
    const int descriptor = ::open(name, O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    take_flock(descriptor);
    take_ofd_lock(descriptor);
    read_tail(descriptor, ::lseek(descriptor, 0, SEEK_END));
    write_line(descriptor);
    ::close(descriptor);
}

// This build's calls: write-only open, both locks, one status, the tail through the kept reader.
void protocol_kept_reader(const char* name) {
    const int descriptor = ::open(name, write_flags);
    take_flock(descriptor);
    take_ofd_lock(descriptor);
    read_tail(kept_reader, status_size(descriptor));
    write_line(descriptor);
    ::close(descriptor);
}

void protocol_kept_reader_flock_only(const char* name) {
    const int descriptor = ::open(name, write_flags);
    take_flock(descriptor);
    read_tail(kept_reader, status_size(descriptor));
    write_line(descriptor);
    ::close(descriptor);
}

void protocol_kept_reader_ofd_only(const char* name) {
    const int descriptor = ::open(name, write_flags);
    take_ofd_lock(descriptor);
    read_tail(kept_reader, status_size(descriptor));
    write_line(descriptor);
    ::close(descriptor);
}

// The program's own file layer, as a data.out line reaches it.
void protocol_sequential_files(const char* name) {
    kestrune::open_for_append(name, 1);
    kestrune::select_file(1);
    kestrune::print_text(std::string_view(line, line_length - 2));
    kestrune::print_line_end();
    kestrune::close_file(1);
}

struct candidate {
    const char* what;
    const char* calls;
    void (*append)(const char* name);
    const char* buys;
};

const candidate candidates[] = {
    {"7ef2e7c", "open, fcntl, fstat, pread, pwrite, close (6)", protocol_7ef2e7c,
     "the byte 26 rule; no lock, and a write at a position read before it"},
    {"245652c, file as the run left it", "open, statx, write, close (4)",
     protocol_unlocked_fast_path, "nothing beyond an O_APPEND write: no lock, no byte 26 rule"},
    {"245652c, any other file",
     "open, statx, flock, fcntl, statx, open, pread, close, write, close (10)",
     protocol_second_open, "both locks, the tail under them, through a second open"},
    {"one read-write descriptor", "open, flock, fcntl, statx, pread, write, close (7)",
     protocol_read_write,
     "the same with the tail read through the one descriptor; would read a FIFO"},
    {"one read-write descriptor, lseek", "open, flock, fcntl, lseek, pread, write, close (7)",
     protocol_read_write_lseek, "the size alone: cannot tell the file from another one"},
    {"kept reader (this build)", "open, flock, fcntl, statx, pread, write, close (7)",
     protocol_kept_reader,
     "both locks; type, size and inode under them; the tail through the reader kept for the run"},
    {"kept reader, flock only", "open, flock, statx, pread, write, close (6)",
     protocol_kept_reader_flock_only, "misses POSIX and OFD locks"},
    {"kept reader, OFD lock only", "open, fcntl, statx, pread, write, close (6)",
     protocol_kept_reader_ofd_only, "misses flock locks"},
    {"kestrune's file layer (this build)", "the kept-reader calls and the buffer",
     protocol_sequential_files, "open_for_append, the print items, close_file"},
};

double now_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whether a lock of the first kind, held on one open file, keeps the second kind from being
// taken on another open file of the same file (this process holds both: the record families
// still conflict, since a POSIX lock belongs to the process and an OFD lock to its open file).
enum lock_kind { kind_flock, kind_posix, kind_ofd };
const char* kind_names[] = {"flock", "POSIX (lockf)", "open-file-description"};

bool try_lock(int descriptor, lock_kind kind) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    switch (kind) {
        case kind_flock:
            return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        case kind_posix:
            return ::fcntl(descriptor, F_SETLK, &whole) == 0;
        case kind_ofd:
            return ::fcntl(descriptor, F_OFD_SETLK, &whole) == 0;
    }
    return false;
}

bool sees(lock_kind held, lock_kind asked) {
    const int holder = ::open("locks.out", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int asker = ::open("locks.out", O_RDWR | O_CLOEXEC);
    if (!try_lock(holder, held)) std::abort();
    const bool refused = !try_lock(asker, asked);
    ::close(asker);
    ::close(holder);
    return refused;
}

}  // namespace

int main() {
    char scratch[] = "kestrune_protocol_XXXXXX";
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) return 1;

    std::vector<std::vector<double>> ns_per_line(std::size(candidates));
    std::vector<std::string> names;
    for (std::size_t k = 0; k < std::size(candidates); ++k)
        names.push_back("line-" + std::to_string(k) + ".out");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < std::size(candidates); ++k) {
            // Every round starts its file anew, so that the files stay small.
            const int fresh = ::open(names[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::close(fresh);
            if (candidates[k].append == protocol_kept_reader ||
                candidates[k].append == protocol_kept_reader_flock_only ||
                candidates[k].append == protocol_kept_reader_ofd_only) {
                kept_reader = ::open(names[k].c_str(), O_RDONLY | O_CLOEXEC);
            }
            const double started = now_ns();
            for (int n = 0; n < lines_per_round; ++n)
                candidates[k].append(names[k].c_str());
            ns_per_line[k].push_back((now_ns() - started) / lines_per_round);
            if (kept_reader >= 0) ::close(kept_reader);
            kept_reader = -1;
        }
    }
    kestrune::finish_files();
    for (std::size_t k = 0; k < std::size(candidates); ++k) {
        const candidate& c = candidates[k];
        const auto [low, high] = std::minmax_element(ns_per_line[k].begin(), ns_per_line[k].end());
        std::printf("| %s | %s | %.2f µs (%.2f–%.2f) | %s |\n", c.what, c.calls,
                    median(ns_per_line[k]) / 1000, *low / 1000, *high / 1000, c.buys);
    }

    for (lock_kind held : {kind_flock, kind_posix, kind_ofd}) {
        for (lock_kind asked : {kind_flock, kind_posix, kind_ofd}) {
            if (held == asked) continue;
            std::printf("| lock families | a held %s lock, then %s on another open file | %s | |\n",
                        kind_names[held], kind_names[asked],
                        sees(held, asked) ? "refused: seen" : "taken: not seen");
        }
    }

    // The sync at a run's end: a file of 100 samples x 1000 lines just written, synced once.
    const int data = ::open("sync.out", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
    for (int n = 0; n < 100'000; ++n)
        write_line(data);
    const double before_sync = now_ns();
    ::fdatasync(data);
    const double sync_ms = (now_ns() - before_sync) / 1e6;
    ::close(data);
    std::printf(
        "| sync at the end | fdatasync of a data.out of 100 x 1000 lines (7.2 MB) just "
        "written | %.1f ms | once per run and file |\n",
        sync_ms);

    for (const std::string& name : names)
        ::unlink(name.c_str());
    ::unlink("locks.out");
    ::unlink("sync.out");
    if (::chdir("..") != 0) return 1;
    ::rmdir(scratch);
    return 0;
}
