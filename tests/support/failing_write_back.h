// A device that fails only when written back, for the tests of the final sync: ext4 in a loop
// device whose image lies in a tmpfs that is full before the run starts. Root only.
#pragma once

namespace kestrune::testing {

// Shell lines, inside a private mount namespace (unshare -m): the tmpfs t, the ext4 image in it
// mounted on m with a long commit interval, $device its loop device; exit 99 when any of it
// cannot be made. Every write then goes into the page cache, and the data fails only when it
// is written back, once t has been filled (dd if=/dev/zero of=t/fill).
inline const char* const failing_write_back_setup =
    "mkdir -p t m && mount -t tmpfs -o size=8m kestrune-test t || exit 99\n"
    "truncate -s 64m t/image || exit 99\n"
    "mkfs.ext4 -q -E lazy_itable_init=0,lazy_journal_init=0 t/image || exit 99\n"
    "device=$(losetup -f --show t/image) || exit 99\n"
    "mount -o commit=60 \"$device\" m || { losetup -d \"$device\"; exit 99; }\n";

}  // namespace kestrune::testing
