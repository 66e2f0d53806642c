#!/bin/bash
# The speed and peak memory of kestrune-summary over large stats.out files of 20 cases on 10
# variables, written by the release build of kestrune itself at the fixed clock (each file is
# made here, in a temporary directory, with data.out sent to /dev/null, and removed
# afterwards): 100,000 samples, and with --large 1,000,000 samples (1.8 GB; kestrune takes
# about 5 minutes to write it, and its size is told as it grows); then 8000 samples, whose KS
# p-value comes from the exact distribution. run-bench.sh calls it after the release build; it
# prints rows of the bench table, with --table also the table's heading, for a run on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/ensure-packages --for "make bench" /usr/bin/time:time faketime:faketime
# Progress on the standard error, the rows on the standard output.
step() { echo "summary bench: $*" >&2; }
program=$PWD/build-release/kestrune
summary=$PWD/build-release/kestrune-summary
if [ ! -x "$program" ] || [ ! -x "$summary" ]; then
  echo "The release build is missing: make bench builds it and runs this script." >&2
  exit 1
fi
table=false
sizes=(100000)
for argument in "$@"; do
  case $argument in
    --table) table=true ;;
    --large) sizes+=(1000000) ;;
    *) echo "usage: $0 [--table] [--large]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corr=$(printf '0.3%.0s,' $(seq 45))
corr=${corr%,}

# Median wall time and largest peak resident size over 5 runs of the summary with `$@`.
measure() {
  local times=() peak=0 seconds rss
  for _ in 1 2 3 4 5; do
    (cd "$work" && /usr/bin/time -f '%e %M' -o usage "$summary" "$@" >/dev/null)
    read -r seconds rss <"$work/usage"
    times+=("$seconds")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)" "$peak"
}

# Writes stats.out from the keys in the scratch directory; a file of a million samples takes
# minutes, so its size is told every 30 seconds (a block of 10 variables is 1817 bytes).
write_stats_out() {  # samples
  (cd "$work" && TZ=UTC faketime -f '2026-01-01 12:00:00.00' "$program" <keys >/dev/null) &
  local writer=$! waited=0 expected_mb
  expected_mb=$(($1 * 1817 / 1000000))
  while kill -0 "$writer" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if [ $((waited % 30)) -eq 0 ] && [ -f "$work/stats.out" ]; then
      step "stats.out at $(($(stat -c %s "$work/stats.out") / 1000000)) of about $expected_mb MB"
    fi
  done
  wait "$writer"
}

if $table; then
  echo "| figure | value | how it was measured |"
  echo "| --- | --- | --- |"
fi
for samples in "${sizes[@]}"; do
  rm -f "$work/stats.out" "$work/data.out"
  ln -s /dev/null "$work/data.out"
  {
    printf 'x%s\r10\r20\r' "$samples"
    for _ in $(seq 45); do printf '0.3\r'; done
  } >"$work/keys"
  step "writing stats.out: $samples samples of 20 cases on 10 variables"
  write_stats_out "$samples"
  bytes=$(stat -c %s "$work/stats.out")
  step "5 runs each: the table, histogram and KS test; --csv; --stat all --svg --csv; the overview"
  read -r default_s default_kib < <(measure --corr "$corr")
  read -r csv_s csv_kib < <(measure --corr "$corr" --csv all.csv)
  read -r all_s all_kib < <(measure --corr "$corr" --stat all --svg all.svg --csv all.csv)
  read -r overview_s overview_kib < <(measure --corr "$corr" --stat correlations --svg tri.svg)
  rm -f "$work/all.svg" "$work/all.csv" "$work/tri.svg"
  mb=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }')
  printf '| kestrune-summary, %s samples x 10 variables (%s MB stats.out) | %s s, %s KiB peak | /usr/bin/time %%e and %%M, median time and largest peak of 5 runs: table, histogram and KS test of r1_2, --corr given |\n' \
    "$samples" "$mb" "$default_s" "$default_kib"
  printf '| the same with --csv | %s s, %s KiB peak | as above, with the CSV of every sample written as the file is read |\n' \
    "$csv_s" "$csv_kib"
  printf '| the same with --stat all --svg --csv | %s s, %s KiB peak | as above, with all 65 SVG panels and the CSV of every sample written |\n' \
    "$all_s" "$all_kib"
  printf '| the same with --stat correlations --svg | %s s, %s KiB peak | as above: the KS test of all 45 correlations, their overview and the triangle figure |\n' \
    "$overview_s" "$overview_kib"
done

# 100,000 samples are past the exact KS distribution's reach (the limiting form is used); 8000
# samples are within it, at its largest matrices for a true fit.
exact_samples=8000
rm -f "$work/stats.out" "$work/data.out"
ln -s /dev/null "$work/data.out"
{
  printf 'x%s\r10\r20\r' "$exact_samples"
  for _ in $(seq 45); do printf '0.3\r'; done
} >"$work/keys"
write_stats_out "$exact_samples"
read -r exact_s exact_kib < <(measure --corr "$corr")
printf '| kestrune-summary, %s samples x 10 variables, exact KS distribution | %s s, %s KiB peak | as the first row |\n' \
  "$exact_samples" "$exact_s" "$exact_kib"

# Many runs side by side: 8192 runs of one sample of 5 cases on 3 variables, each a row of
# --runs all, read in one pass with the exact law of like runs made once.
rm -f "$work/stats.out" "$work/data.out"
ln -s /dev/null "$work/data.out"
printf 'x1\r3\r5\r0.5\r0.3\r0.2\r' >"$work/keys"
(cd "$work" && TZ=UTC faketime -f '2026-01-01 12:00:00.00' "$program" <keys >/dev/null)
for _ in $(seq 13); do
  cat "$work/stats.out" "$work/stats.out" >"$work/doubled" && mv "$work/doubled" "$work/stats.out"
done
many_mb=$(awk -v b="$(stat -c %s "$work/stats.out")" 'BEGIN { printf "%.1f", b / 1e6 }')
step "5 runs each: --runs all over 8192 runs, without and with --corr"
read -r many_s many_kib < <(measure --runs all)
read -r many_corr_s many_corr_kib < <(measure --runs all --corr 0.5,0.3,0.2)
printf '| kestrune-summary --runs all, 8192 runs of 1 sample x 3 variables (%s MB stats.out) | %s s, %s KiB peak | as the first row, r1_2 of every run side by side |\n' \
  "$many_mb" "$many_s" "$many_kib"
printf '| the same with --corr | %s s, %s KiB peak | as above, with the exact law and coverage of every row |\n' \
  "$many_corr_s" "$many_corr_kib"

# The classroom example: 2 samples of 50 cases on 10 variables, every statistic, where each
# observed sd is judged by its central 95 % range from the exact law.
rm -f "$work/stats.out" "$work/data.out"
cp examples/expected/ten-variables/stats.out "$work/stats.out"
step "5 runs: --answers examples/ten-variables.txt --stat all"
read -r ten_s ten_kib < <(measure --answers "$PWD/examples/ten-variables.txt" --stat all)
printf '| kestrune-summary --answers examples/ten-variables.txt --stat all (2 samples x 10 variables) | %s s, %s KiB peak | as the first row, over the example stats.out: 65 statistics, each sd judged by its range |\n' \
  "$ten_s" "$ten_kib"
