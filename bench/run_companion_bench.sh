#!/bin/bash
# kestrune-run against kestrune: whole runs of 100 samples x 1000 cases x 10 variables, the same
# answers and the same start time, through kestrune-run's options and through kestrune's
# redirected input, alternating so that both meet the same load; and the time of --check of a
# 10-variable matrix, a whole process each. run-bench.sh calls it after the release build; with
# --table it prints the table's heading too, for a run on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/rounds.sh

tools/ensure-packages --for "make bench" /usr/bin/time:time faketime:faketime
program=$PWD/build-release/kestrune
companion=$PWD/build-release/kestrune-run
if [ ! -x "$program" ] || [ ! -x "$companion" ]; then
  echo "The release build is missing: make bench builds it and runs this script." >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  printf 'x100\r10\r1000\r'
  for _ in $(seq 45); do printf '0.3\r'; done
} >"$work/keys"

through_program() {
  timed_in "$work" env TZ=UTC faketime -f '2026-01-01 12:00:00.00' "$program" <"$work/keys"
}
through_companion() {
  timed_in "$work" "$companion" --samples 100 --variables 10 --cases 1000 \
    --structure exchangeable:0.3 --start-time 12:00:00.00 --quiet </dev/null
}
alternate 7 "$work/times" through_program through_companion

# Milliseconds of whole processes, the clock the shell's own so that no process of the
# measurement's is counted: 50 rounds of --check and of --version (a process that only starts
# and ends), alternating which goes first; "check version" per line.
process_ms() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}
check_once() {
  process_ms "$companion" --check --samples 100 --variables 10 --cases 1000 \
    --structure ar1:0.6 --start-time 12:00:00.00
}
version_once() { process_ms "$companion" --version; }
alternate 50 "$work/ms" check_once version_once
check_ms=$(median_of "$work/ms" '$1')
start_ms=$(median_of "$work/ms" '$2')

if [ "${1:-}" = --table ]; then
  echo "| figure | value | how it was measured |"
  echo "| --- | --- | --- |"
fi
# kestrune's own time for this run is in run-bench.sh's first rows; here only the ratio of the
# pairs, so that no figure is given twice.
printf '| kestrune-run / kestrune, the same run | %.2f (processor %.2f) | 100 samples x 1000 cases x 10 variables at a fixed clock, through kestrune-run'"'"'s options (--start-time, --quiet) and through kestrune'"'"'s redirected input; median of kestrune-run / kestrune over 7 pairs, alternating |\n' \
  "$(median_of "$work/times" '$3 / $1')" "$(median_of "$work/times" '$4 / $2')"
printf '| kestrune-run --check, 10 variables | %s ms | a whole process: options, the factor and the first sample of 1000 cases in a child, eigenvalues and every pair'"'"'s interval by Eigen; median of 50, alternating with the next row |\n' \
  "$check_ms"
printf '| kestrune-run --version | %s ms | a process that only starts and ends, for the row above; median of 50 |\n' \
  "$start_ms"
