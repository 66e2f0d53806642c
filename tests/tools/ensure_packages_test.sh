#!/bin/sh
# tools/ensure-packages as root with a fake apt-get and id on the PATH: it succeeds only when
# every probe is met after the install, and fails naming what is still missing otherwise.
set -u
tool=$1/tools/ensure-packages
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
# id -u says root; apt-get "installs" a package by running fake/install-PACKAGE, if there is one.
printf '#!/bin/sh\necho 0\n' >"$fake/id"
cat >"$fake/apt-get" <<'APT'
#!/bin/sh
[ "$1" = install ] || exit 0
for package in "$@"; do
  [ -x "$(dirname "$0")/install-$package" ] && "$(dirname "$0")/install-$package"
done
exit 0
APT
# An old cmake, which its package's install does not make newer.
printf '#!/bin/sh\necho "cmake version 3.20.1"\n' >"$fake/cmake"
# The package fake-header installs its header; fake-nothing installs nothing.
printf '#!/bin/sh\ntouch "%s/header.h"\n' "$fake" >"$fake/install-fake-header"
chmod +x "$fake"/*
failures=0
check() {  # expected status, what, probe:package...
  expected=$1 what=$2
  shift 2
  PATH=$fake:$PATH "$tool" --for test "$@" >"$fake/out" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: $what: status $status, expected $expected"
    cat "$fake/out"
    failures=$((failures + 1))
  fi
}
check 0 "a header its package installs" "$fake/header.h:fake-header"
check 1 "a file its package does not install" "$fake/never.h:fake-nothing"
check 1 "a cmake the install leaves older than 3.25" "cmake>=3.25:cmake"
check 0 "a cmake new enough" "cmake>=3.20:cmake"
PATH=$fake:$PATH "$tool" --for test "cmake>=3.25:cmake" 2>&1 |
  grep -q "Still missing for test after installing cmake: cmake >= 3.25 (found 3.20.1)" ||
  { echo "FAILED: no line naming the need still missing"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "every case as expected"
exit "$failures"
