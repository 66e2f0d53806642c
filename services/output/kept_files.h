// The files that a run keeps open from one append to the next: a read-only descriptor of every
// regular file it appends to, for its tail and for the sync at the run's end, and the writer of
// every FIFO or pipe, so that its reader meets no end of file before the run's end.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace kestrune {

inline constexpr int kept_text_capacity = 128;  // as much of the run's own text as a tail holds
inline constexpr int kept_name_capacity = 256;  // longest name kept, with its terminating NUL

struct kept_file {
    bool in_use;
    bool busy;       // an open file number writes through it: it is not given up for another
    bool pipe;       // descriptor is a FIFO's or pipe's writer; otherwise a regular file's reader
    int descriptor;  // a reader: read-only, of the file that the name led to at the last open
    dev_t device;    // the file that descriptor is open on
    ino_t inode;
    int own_count;                      // bytes in own_text
    char own_text[kept_text_capacity];  // the last bytes that this run wrote to the file
    char name[kept_name_capacity];      // the name as the caller passed it, NUL-terminated
};

// The kept file of that name, or nullptr.
kept_file* kept_file_named(std::string_view name);

// Room for a kept file of a name that has none: when every entry is in use, the oldest that is
// not busy is synced and released. Returns 0, the sync's system error, or EMFILE when every
// entry is busy.
int make_room_for_kept_file(std::string_view name);

// The kept reader of the regular file that `writer` (opened by `name`) is open on, opened now
// when the name has none or led to another file before (that one is closed unsynced: the run
// no longer writes to it). Returns 0 or the system error of the open.
int keep_reader(std::string_view name, int writer, dev_t device, ino_t inode, kept_file** kept);

// Keeps `writer`, a FIFO's or pipe's, open under `name` until the run's end.
void keep_pipe(std::string_view name, int writer, dev_t device, ino_t inode);

// Closes it without a sync: the name now leads elsewhere.
void forget_kept_file(kept_file& kept);

// Syncs every kept regular file's data (fdatasync) and closes every kept descriptor. Returns the
// system error of the first sync that failed, or 0; every file is released whatever failed.
int sync_and_release_kept_files();

}  // namespace kestrune
