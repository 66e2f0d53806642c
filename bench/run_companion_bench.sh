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
program_s=$(median_of "$work/times" '$1')
program_cpu=$(median_of "$work/times" '$2')
companion_s=$(median_of "$work/times" '$3')
companion_cpu=$(median_of "$work/times" '$4')
paired=$(median_of "$work/times" '$1 / $3')

# Median milliseconds of 50 whole processes of the command; the clock is the shell's own, so no
# process of the measurement's is counted.
process_ms() {
  local start end
  : >"$work/ms"
  for _ in $(seq 50); do
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >>"$work/ms"
  done
  median <"$work/ms"
}
check_ms=$(process_ms "$companion" --check --samples 100 --variables 10 --cases 1000 \
  --structure ar1:0.6 --start-time 12:00:00.00)
start_ms=$(process_ms "$companion" --version)

if [ "${1:-}" = --table ]; then
  echo "| figure | value | how it was measured |"
  echo "| --- | --- | --- |"
fi
printf '| whole run through kestrune, redirected input | %.2f s (processor %.2f s) | /usr/bin/time: 100 samples x 1000 cases x 10 variables at a fixed clock, median of 7 runs alternating with the next row |\n' \
  "$program_s" "$program_cpu"
printf '| the same run through kestrune-run | %.2f s (processor %.2f s, paired %.2f × as fast) | the same answers as options, --start-time, --quiet; paired: median of kestrune / kestrune-run over the 7 pairs |\n' \
  "$companion_s" "$companion_cpu" "$paired"
printf '| kestrune-run --check, 10 variables | %s ms (%s ms of it the start of a process: --version) | a whole process: options, the factor and the first sample of 1000 cases in a child, eigenvalues and every pair'"'"'s interval by Eigen; median of 50 |\n' \
  "$check_ms" "$start_ms"
