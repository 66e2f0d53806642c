#!/bin/bash
# make bench: builds the release preset and prints one table of the program's speed, terminal
# output and memory, each figure with the way it was measured. It measures whatever the working
# tree holds; nothing is compared with a target.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/ensure-packages /usr/bin/time:time faketime:faketime script:bsdutils
if [ ! -e /usr/include/benchmark/benchmark.h ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev
fi

log=$(mktemp)
if ! { cmake --preset release && cmake --build --preset release; } >"$log" 2>&1; then
  tail -40 "$log"
  echo "The release build failed; the log above ends with its errors." >&2
  exit 1
fi
rm -f "$log"

program=$PWD/build-release/kestrune
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median over repetitions of a Google Benchmark run, as "name value" lines: real time in the
# benchmark's unit, then every counter.
run_benchmark() {
  "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"].split("/")[0]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    print(name, "real_ns", b["real_time"] * scale)
    for key, value in b.items():
        if key.endswith("_per_case"):
            print(name, key, value)
'
}
figure() { awk -v n="$1" -v k="$2" '$1 == n && $2 == k { print $3 }' "$3"; }

run_benchmark build-release/bench/sample_generation_bench >"$work/samples.txt"
run_benchmark build-release/bench/number_format_bench >"$work/numbers.txt"

whole=$(figure whole_sample_against_file_protocol whole_us_per_case "$work/samples.txt")
protocol=$(figure whole_sample_against_file_protocol protocol_us_per_case "$work/samples.txt")
# numeric_work_alone runs one sample of 1000 cases per iteration.
numeric_ns=$(figure numeric_work_alone real_ns "$work/samples.txt")
numeric=$(awk -v t="$numeric_ns" 'BEGIN { print t / 1000 / 1000 }')

# The answers for a run of S samples of V variables and N cases, every correlation 0.3.
answers() {
  local samples=$1 variables=$2 cases=$3 pairs
  printf 'x%s\r%s\r%s\r' "$samples" "$variables" "$cases"
  pairs=$((variables * (variables - 1) / 2))
  for _ in $(seq "$pairs"); do printf '0.3\r'; done
}

# Bytes the program writes to a terminal (a pty of script's, 80 x 25) for a whole run. The keys
# go in once the program has put the terminal in raw mode, and the input stays open until the
# program has ended.
terminal_bytes() {
  local dir=$work/pty-$1-$2
  mkdir -p "$dir"
  answers "$1" "$2" 100 >"$dir/keys"
  (sleep 0.5; cat "$dir/keys"; while [ ! -e "$dir/ended" ]; do sleep 0.05; done) |
    (cd "$dir" && script -q -c "stty rows 25 cols 80; TZ=UTC faketime -f '2026-01-01 12:00:00.00' \
      '$program'; touch ended" /dev/null) | wc -c
}
# Per report: a run of 11 samples less a run of 1, over 10; the title screen, the dialogue and
# the first report are in both and drop out.
report_bytes() {
  local one eleven
  one=$(terminal_bytes 1 "$1")
  eleven=$(terminal_bytes 11 "$1")
  echo $(((eleven - one) / 10))
}
bytes2=$(report_bytes 2)
bytes10=$(report_bytes 10)

# Peak memory and wall time of whole redirected runs: 10 variables, 1000 cases.
whole_run() {
  local dir=$work/run-$1
  mkdir -p "$dir"
  answers "$1" 10 1000 >"$dir/keys"
  (cd "$dir" && /usr/bin/time -f '%M %e' -o usage "$program" <keys >transcript)
  cat "$dir/usage"
  rm -f "$dir/data.out"
}
read -r rss10 _ < <(whole_run 10)
read -r rss1000 seconds1000 < <(whole_run 1000)
run_per_case=$seconds1000  # seconds for 10^6 cases: microseconds per case

# Whole runs side by side with the file protocol of before: the program of commit 7ef2e7c
# (per line: open with O_NONBLOCK, fcntl clearing it, fstat, pread of the tail, pwrite, close),
# built from git into the scratch directory, so that no old code stays in the tree. The two
# alternate, each first in every other pair, so that both meet the same load.
baseline_commit=7ef2e7c
baseline=$work/baseline
side_by_side_rows=()
if git cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
  mkdir -p "$baseline"
  git archive "$baseline_commit" | tar -x -C "$baseline"
  if cmake -S "$baseline" -B "$baseline/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKESTRUNE_TESTS=OFF >"$baseline/log" 2>&1 &&
    cmake --build "$baseline/build" --target kestrune >>"$baseline/log" 2>&1; then
    # Wall seconds and processor seconds (user + system) of one run: on a busy machine the
    # processor time varies less than the wall time.
    timed_run() {  # program, directory: 100 samples x 1000 cases x 10 variables
      rm -f "$2/data.out" "$2/stats.out"
      (cd "$2" && /usr/bin/time -f '%e %U %S' -o usage "$1" <keys >/dev/null)
      awk '{ print $1, $2 + $3 }' "$2/usage"
    }
    mkdir -p "$work/side"
    answers 100 10 1000 >"$work/side/keys"
    : >"$work/side/times"
    for pass in 1 2 3 4 5 6 7; do
      if [ $((pass % 2)) -eq 1 ]; then
        before=$(timed_run "$baseline/build/kestrune" "$work/side")
        after=$(timed_run "$program" "$work/side")
      else
        after=$(timed_run "$program" "$work/side")
        before=$(timed_run "$baseline/build/kestrune" "$work/side")
      fi
      echo "$before $after" >>"$work/side/times"
    done
    median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    # Each line of times: wall and processor seconds before, then the same now.
    before_s=$(awk '{ print $1 }' "$work/side/times" | median)
    after_s=$(awk '{ print $3 }' "$work/side/times" | median)
    before_cpu=$(awk '{ print $2 }' "$work/side/times" | median)
    after_cpu=$(awk '{ print $4 }' "$work/side/times" | median)
    paired=$(awk '{ print $1 / $3 }' "$work/side/times" | median)
    paired_cpu=$(awk '{ print $2 / $4 }' "$work/side/times" | median)
    side_by_side_rows+=("$(printf '| whole redirected run, file protocol of %s | %.2f s (processor %.2f s) | /usr/bin/time: 100 samples x 1000 cases x 10 variables, median of 7 runs alternating with the next row; processor: user + system |' "$baseline_commit" "$before_s" "$before_cpu")")
    side_by_side_rows+=("$(printf '| whole redirected run, this program | %.2f s (processor %.2f s) | the same runs of the program built here |' "$after_s" "$after_cpu")")
    side_by_side_rows+=("$(printf '| speed-up of the whole run | %.2f (paired %.2f); processor %.2f (paired %.2f) | median before / median after; paired: median of before / after over the 7 pairs |' "$(awk -v a="$before_s" -v b="$after_s" 'BEGIN { print a / b }')" "$paired" "$(awk -v a="$before_cpu" -v b="$after_cpu" 'BEGIN { print a / b }')" "$paired_cpu")")
    # System calls on data.out per line, counted by strace over one sample of 1000 lines.
    if strace -qq -o /dev/null /bin/true 2>/dev/null; then
      calls_per_line() {
        # strace finds the file by its name only when it exists.
        rm -f "$2/stats.out"
        : >"$2/data.out"
        answers 1 10 1000 >"$2/one"
        (cd "$2" && strace -f -qq -c -o calls -P data.out "$1" <one >/dev/null 2>&1)
        awk '$NF == "total" { print $4 / 1000 }' "$2/calls"
      }
      side_by_side_rows+=("$(printf '| system calls per data.out line, before / now | %s / %s | strace -c -P data.out over one sample of 1000 lines |' "$(calls_per_line "$baseline/build/kestrune" "$work/side")" "$(calls_per_line "$program" "$work/side")")")
    fi
  else
    side_by_side_rows+=("| whole redirected run against the protocol of $baseline_commit | not measured | that commit did not build; its log was in the scratch directory |")
  fi
else
  side_by_side_rows+=("| whole redirected run against the protocol of $baseline_commit | not measured | the clone does not hold that commit |")
fi

numpy_row="| numpy multivariate_normal + savetxt, same text, per case | not measured | /usr/bin/python3 has no numpy (Debian package python3-numpy) |"
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c 'import numpy' 2>/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-numpy >/dev/null 2>&1 || true
fi
if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  # OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where set, slow a current numpy: unset for this run.
  numpy_us=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/numpy_samples.py)
  numpy_version=$(/usr/bin/python3 -c 'import numpy; print(numpy.__version__)')
  numpy_row=$(printf '| numpy %s multivariate_normal + savetxt, same text, per case | %.2f µs (%.2f × kestrune) | bench/numpy_samples.py: median of 200 samples of 1000 cases, one draw and one savetxt into a file opened once per sample |' \
    "$numpy_version" "$numpy_us" "$(awk -v a="$numpy_us" -v b="$whole" 'BEGIN { print a / b }')")
fi

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc)
echo "Measured $(date -u '+%Y-%m-%d') on $model, $cores cores, release build (cmake --preset release)."
echo
echo "| figure | value | how it was measured |"
echo "| --- | --- | --- |"
printf '| whole sample, 10 variables x 1000 cases, per case | %.2f µs | bench/sample_generation_bench, whole_sample_against_file_protocol: reset, cases with data.out lines, statistics, stats.out block; median of 5 |\n' "$whole"
printf '| bare per-line file protocol, per line | %.2f µs | same benchmark, interleaved with the samples: the calls the program made per line up to 7ef2e7c (open with O_NONBLOCK, fcntl clearing it, fstat, pread of the last 128 bytes, pwrite of a 72-byte line, close) |\n' "$protocol"
printf '| whole sample / file protocol | %.2f | ratio of the two figures above |\n' "$(awk -v a="$whole" -v b="$protocol" 'BEGIN { print a / b }')"
printf '| numeric work alone, per case | %.3f µs | bench/sample_generation_bench, numeric_work_alone: deviates, transform, statistics, no file; its time per sample / 1000 |\n' "$numeric"
printf '| whole sample / numeric work | %.2f | ratio of the two figures |\n' "$(awk -v a="$whole" -v b="$numeric" 'BEGIN { print a / b }')"
printf '| whole redirected run, per case | %.2f µs | /usr/bin/time: 1000 samples x 1000 cases x 10 variables, %s s in all, / 10^6 |\n' "$run_per_case" "$seconds1000"
for name in score_wide score_narrow screen_report stats_file; do
  printf '| templated number (%s) | %.1f ns | bench/number_format_bench, one format_with_template per iteration |\n' "$name" "$(figure "$name" real_ns "$work/numbers.txt")"
done
printf '| free-format number (counts and deviations) | %.1f ns | bench/number_format_bench free_format, one format_free per iteration |\n' "$(figure free_format real_ns "$work/numbers.txt")"
printf '| free-format number (scores) | %.1f ns | bench/number_format_bench free_format_scores |\n' "$(figure free_format_scores real_ns "$work/numbers.txt")"
printf '| terminal bytes per report, 2 variables | %s | bytes written to a pty (script) by a run of 11 samples less a run of 1, / 10; 100 cases |\n' "$bytes2"
printf '| terminal bytes per report, 10 variables | %s | the same with 10 variables |\n' "$bytes10"
printf '| peak memory, 10 samples | %s KiB | /usr/bin/time %%M (max RSS) of a whole redirected run, 10 variables x 1000 cases |\n' "$rss10"
printf '| peak memory, 1000 samples | %s KiB | the same with 1000 samples |\n' "$rss1000"
for row in "${side_by_side_rows[@]}"; do echo "$row"; done
echo "$numpy_row"

# The per-line file protocol, call sequence by call sequence, on the scratch directory's file
# system (bench/file_protocol_bench prints the rows).
echo
echo "| protocol | system calls per line | time per line: median (range) of 15 rounds of 2000 lines | what it buys |"
echo "| --- | --- | --- | --- |"
(cd "$work" && "$OLDPWD/build-release/bench/file_protocol_bench")
bench/summary_bench.sh --large
bench/run_companion_bench.sh
