#!/bin/sh
# make install's list of files is what the build's install rules install, and make uninstall,
# which builds nothing, removes those files and the folders the install created, but no folder
# that was there before nor another's file.
set -u
source_dir=$1 build_dir=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A DESTDIR that does not exist yet, but for a bin folder of another's, which stays.
mkdir -p "$stage/dest/opt/k/bin"
DESTDIR=$stage/dest "$source_dir/tools/install-tree" install "$build_dir" /opt/k >/dev/null ||
  fail "the install failed"
(cd "$stage/dest/opt/k" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$stage/installed"
"$source_dir/tools/install-tree" list | LC_ALL=C sort >"$stage/listed"
cmp -s "$stage/installed" "$stage/listed" ||
  fail "installed files differ from the list: $(diff "$stage/listed" "$stage/installed" | tr '\n' ' ')"

# Another's manual page beside ours keeps its folder.
touch "$stage/dest/opt/k/share/man/man1/other.1"
# make uninstall with a cmake on the PATH that fails: nothing is built.
mkdir "$stage/fake"
printf '#!/bin/sh\necho "cmake ran" >&2\nexit 1\n' >"$stage/fake/cmake"
chmod +x "$stage/fake/cmake"
PATH=$stage/fake:$PATH make -s -C "$source_dir" uninstall DESTDIR="$stage/dest" PREFIX=/opt/k \
  >"$stage/out" 2>&1 || fail "make uninstall failed: $(cat "$stage/out")"
grep -q "cmake ran" "$stage/out" && fail "make uninstall ran cmake"
left=$(cd "$stage" && find dest | LC_ALL=C sort | tr '\n' ' ')
expected="dest dest/opt dest/opt/k dest/opt/k/bin dest/opt/k/share dest/opt/k/share/man dest/opt/k/share/man/man1 dest/opt/k/share/man/man1/other.1 "
[ "$left" = "$expected" ] || fail "left after make uninstall: $left"
# A folder of another's that was empty stays; without one, every folder the install created
# goes, DESTDIR's own too.
rm -rf "$stage/dest" && mkdir -p "$stage/dest/opt/k/bin"
DESTDIR=$stage/dest "$source_dir/tools/install-tree" install "$build_dir" /opt/k >/dev/null
DESTDIR=$stage/dest "$source_dir/tools/install-tree" uninstall /opt/k >/dev/null
left=$(cd "$stage" && find dest | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "dest dest/opt dest/opt/k dest/opt/k/bin " ] || fail "left after uninstall: $left"
rm -rf "$stage/dest"
DESTDIR=$stage/dest "$source_dir/tools/install-tree" install "$build_dir" /opt/k >/dev/null
DESTDIR=$stage/dest "$source_dir/tools/install-tree" uninstall /opt/k >/dev/null
[ -e "$stage/dest" ] && fail "left after uninstall: $(cd "$stage" && find dest | tr '\n' ' ')"
[ "$failures" -eq 0 ] && echo "every case as expected"
exit "$failures"
