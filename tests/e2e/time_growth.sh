#!/bin/sh
# Times whole runs that append 10000 lines of 10 variables to an empty data.out and to one of
# 100 MB of such lines, and prints the cost per line of each: the figures behind the claim that
# a long data.out costs nothing more per line (every open reads only the last 128 bytes).
# Usage: tests/e2e/time_growth.sh [program]  (default: build-release/kestrune, else build/kestrune)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$here/build-release/kestrune}
[ -x "$program" ] || program=$here/build/kestrune
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

samples=10 cases=1000 repeats=5
{
  printf 'x%s\r10\r%s\r' "$samples" "$cases"
  i=0; while [ $i -lt 45 ]; do printf '0\r'; i=$((i + 1)); done
} > input
yes ' 0.100  0.200 -0.300  0.400  0.500 -0.600  0.700  0.800  0.900 -1.000 ' |
  sed 's/$/\r/' | head -c 104857600 > long

best_time() {  # $1: the size data.out has before each run; prints the best time in ns
  best=
  r=0
  while [ $r -lt $repeats ]; do
    if [ "$1" = 0 ]; then : > data.out; else cp long data.out; fi
    rm -f stats.out
    sync data.out  # the copy written back first, so that the run does not share the disk with it
    start=$(date +%s%N)
    TZ=UTC "$program" < input > /dev/null
    took=$(( $(date +%s%N) - start ))
    [ -z "$best" ] || [ "$took" -lt "$best" ] && best=$took
    r=$((r + 1))
  done
  echo "$best"
}

lines=$((samples * cases))
for size in 0 104857600; do
  ns=$(best_time "$size")
  echo "data.out of $size bytes before the run: $lines lines in $((ns / 1000000)) ms," \
       "$((ns / lines)) ns per line (best of $repeats)"
done
