#!/bin/bash
# make bench: builds the release preset, measures the program's speed, terminal output and
# memory, each figure with the way it was measured, and writes the tables whole into
# doc/performance.md, and the few rows the README shows into its table of them. It measures
# whatever the working tree holds. It takes about 13 minutes and writes a stats.out of 1.8 GB
# into a temporary directory; each step says what it does on the standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/ensure-packages --for "make bench" /usr/bin/time:time faketime:faketime script:bsdutils
. bench/rounds.sh
# One line per step on the standard error, so that a long bench says what it is doing.
say() { echo "make bench: $*" >&2; }
if [ ! -e /usr/include/benchmark/benchmark.h ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev
fi

say "building the release preset"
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
# The tables go into a scratch file, which becomes doc/performance.md once every step is done.
exec 3>&1 >"$work/tables.md"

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

say "Google Benchmark: whole samples, the protocol of 7ef2e7c, number texts"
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
say "terminal bytes per report, in a pty of script"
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
say "peak memory of whole runs"
read -r rss10 _ < <(whole_run 10)
read -r rss1000 seconds1000 < <(whole_run 1000)
run_per_case=$seconds1000  # seconds for 10^6 cases: microseconds per case

# The program of an earlier commit, from git into `dir` of the scratch directory (no old code
# stays in the tree), built in release mode as dir/build/kestrune; its log is dir/log.
build_commit() {  # commit, dir
  mkdir -p "$2"
  git archive "$1" | tar -x -C "$2"
  cmake -S "$2" -B "$2/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF \
    >"$2/log" 2>&1 && cmake --build "$2/build" --target kestrune >>"$2/log" 2>&1
}

# Whole runs side by side with the file protocol of before: the program of commit 7ef2e7c
# (per line: open with O_NONBLOCK, fcntl clearing it, fstat, pread of the tail, pwrite, close),
# built from git into the scratch directory, so that no old code stays in the tree. The two
# alternate, each first in every other pair, so that both meet the same load.
baseline_commit=7ef2e7c
baseline=$work/baseline
side_by_side_rows=()
if git cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
  say "building $baseline_commit from git, then 7 whole runs alternating with this program's"
  if build_commit "$baseline_commit" "$baseline"; then
    mkdir -p "$work/side"
    answers 100 10 1000 >"$work/side/keys"
    before_run() { timed_in "$work/side" "$baseline/build/kestrune" <"$work/side/keys"; }
    after_run() { timed_in "$work/side" "$program" <"$work/side/keys"; }
    alternate 7 "$work/side/times" before_run after_run
    # Each line of times: wall and processor seconds before, then the same now.
    before_s=$(median_of "$work/side/times" '$1')
    after_s=$(median_of "$work/side/times" '$3')
    before_cpu=$(median_of "$work/side/times" '$2')
    after_cpu=$(median_of "$work/side/times" '$4')
    paired=$(median_of "$work/side/times" '$1 / $3')
    paired_cpu=$(median_of "$work/side/times" '$2 / $4')
    side_by_side_rows+=("$(printf '| speed-up of the whole run against the file protocol of %s | %.2f (paired %.2f); processor %.2f (paired %.2f) | /usr/bin/time: 100 samples x 1000 cases x 10 variables, 7 runs of each alternating; median before / median after; paired: median of before / after over the 7 pairs; processor: user + system |' "$baseline_commit" "$(awk -v a="$before_s" -v b="$after_s" 'BEGIN { print a / b }')" "$paired" "$(awk -v a="$before_cpu" -v b="$after_cpu" 'BEGIN { print a / b }')" "$paired_cpu")")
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
  say "numpy, one savetxt per sample"
  # OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where set, slow a current numpy: unset for this run.
  numpy_us=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/numpy_samples.py)
  numpy_version=$(/usr/bin/python3 -c 'import numpy; print(numpy.__version__)')
  numpy_row=$(printf '| numpy %s multivariate_normal + savetxt, same text, per case | %.2f µs (%.2f × kestrune) | bench/numpy_samples.py: median of 200 samples of 1000 cases, one draw and one savetxt into a file opened once per sample |' \
    "$numpy_version" "$numpy_us" "$(awk -v a="$numpy_us" -v b="$whole" 'BEGIN { print a / b }')")
fi

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc)
echo "## Speed, terminal output and memory"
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
# The summary's rows close the first table.
say "kestrune-summary over a large stats.out (100,000 and 1,000,000 samples)"
bench/summary_bench.sh --large
say "kestrune-run against kestrune's redirected input"
bench/run_companion_bench.sh

# The per-line file protocol, call sequence by call sequence, on the scratch directory's file
# system (bench/file_protocol_bench prints the rows).
say "the per-line protocol's candidates (bench/file_protocol_bench)"
echo
echo "## The per-line file protocol"
echo
echo "Every line of data.out costs the system calls of the row marked \"this build\", beside the"
echo "older protocols and the candidates that were measured, on the scratch directory's file system;"
echo "what each call buys is in [design.md](design.md)."
echo
echo "| protocol | system calls per line | time per line: median (range) of 15 rounds of 2000 lines | what it buys |"
echo "| --- | --- | --- | --- |"
(cd "$work" && "$OLDPWD/build-release/bench/file_protocol_bench")

# The goals: whole runs of this program side by side with peers doing the same work, in one
# table. Every comparison is a number of rounds; a round runs the program and the peer once
# each, the program first in odd rounds and second in even ones, so that neither always meets
# the machine as the other left it. The figure is the median over the rounds of program time /
# peer time (wall), with its range; the processor times (user + system) are beside it, since on
# a shared machine they vary less.
goal_rounds=6
repo=$PWD
goals=$work/goals
mkdir -p "$goals"

program_in() {  # directory with keys
  timed_in "$1" "$program" <"$1/keys"
}
# The numpy peer times its own loop: the interpreter's start and numpy's import are left out.
numpy_in() {  # directory, samples, variables, cases
  rm -f "$1/data.out" "$1/stats.out"
  (cd "$1" && env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 \
    /usr/bin/python3 "$repo/bench/numpy_samples.py" per-line "$2" "$3" "$4" 2>&1 >/dev/null)
}

# Rounds of one comparison: "program wall, program processor, peer wall, peer processor" lines.
compare() {  # name, samples, variables, cases, peer command (a function and its arguments)
  local name=$1 samples=$2 variables=$3 cases=$4
  shift 4
  local dir=$goals/$name
  local peer=("$@")
  mkdir -p "$dir"
  answers "$samples" "$variables" "$cases" >"$dir/keys"
  mine() { program_in "$dir"; }
  theirs() { "${peer[@]}" "$dir"; }
  alternate "$goal_rounds" "$dir/times" mine theirs
  rm -f "$dir/data.out" "$dir/stats.out"
}
floor_peer() { timed_in "$4" "$work/c_floor" "$1" "$2" "$3" locked; }
numpy_peer() { numpy_in "$4" "$1" "$2" "$3"; }
old_peer() { timed_in "$1" "$old_program" <"$1/keys"; }

# median, lowest, highest of a column of numbers
spread() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}
goal_row() {  # shape, against, goal, times file
  local ratio cpu verdict
  read -r ratio low high < <(awk '{ print $1 / $3 }' "$4" | spread)
  read -r cpu cpu_low cpu_high < <(awk '{ print $2 / $4 }' "$4" | spread)
  if awk -v r="$ratio" -v g="$3" 'BEGIN { exit !(r <= g) }'; then
    verdict=met
  else
    verdict=$(awk -v r="$ratio" -v g="$3" 'BEGIN { printf "not met: %.0f %% over", (r / g - 1) * 100 }')
  fi
  printf '| %s | %s | <= %s | %.2f (%.2f to %.2f) | %.2f (%.2f to %.2f) | %s |\n' \
    "$1" "$2" "$3" "$ratio" "$low" "$high" "$cpu" "$cpu_low" "$cpu_high" "$verdict"
}

say "building the C floor (bench/c_floor.cc, g++ -O3)"
g++ -std=c++20 -O3 -o "$work/c_floor" bench/c_floor.cc
goal_rows=()
say "goal 1: 10 variables x 1000 cases x 100 samples against the C floor, $goal_rounds rounds"
compare floor10 100 10 1000 floor_peer 100 10 1000
goal_rows+=("$(goal_row "10 variables x 1000 cases x 100 samples" "C floor, every guarantee" 0.70 "$goals/floor10/times")")
say "goal 2: 2 variables x 1000 cases x 100 samples against the C floor, $goal_rounds rounds"
compare floor2 100 2 1000 floor_peer 100 2 1000
goal_rows+=("$(goal_row "2 variables x 1000 cases x 100 samples" "C floor, every guarantee" 0.85 "$goals/floor2/times")")
if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  say "goal 3: 10 variables x 1000 cases x 100 samples against numpy, a line per open, $goal_rounds rounds"
  compare numpy10 100 10 1000 numpy_peer 100 10 1000
  goal_rows+=("$(goal_row "10 variables x 1000 cases x 100 samples" "numpy, every line its own open and close" 0.50 "$goals/numpy10/times")")
else
  goal_rows+=("| 10 variables x 1000 cases x 100 samples | numpy, every line its own open and close | <= 0.50 | not measured | | | /usr/bin/python3 has no numpy |")
fi
old_commit=3d7c42a
old_dir=$work/old
old_program=$old_dir/build/kestrune
if git cat-file -e "$old_commit^{commit}" 2>/dev/null; then
  say "building $old_commit from git into the scratch directory"
  if build_commit "$old_commit" "$old_dir"; then
    say "goal 4: 10 variables x 5 cases x 20,000 samples against $old_commit, $goal_rounds rounds"
    compare old 20000 10 5 old_peer
    goal_rows+=("$(goal_row "10 variables x 5 cases x 20,000 samples" "the program at $old_commit" 0.67 "$goals/old/times")")
  else
    goal_rows+=("| 10 variables x 5 cases x 20,000 samples | the program at $old_commit | <= 0.67 | not measured | | | that commit did not build |")
  fi
else
  goal_rows+=("| 10 variables x 5 cases x 20,000 samples | the program at $old_commit | <= 0.67 | not measured | | | the clone does not hold that commit |")
fi

# What each guarantee costs: the C floor's whole run under each protocol, per case, beside this
# program's, at 10 variables x 1000 cases x 100 samples (median of 3, alternating).
say "the C floor under each protocol, 3 runs each"
protocol_rows=()
mkdir -p "$goals/protocols"
for protocol in locked tail statx bare once; do
  : >"$goals/protocols/$protocol"
done
for pass in 1 2 3; do
  for protocol in locked tail statx bare once; do
    timed_in "$goals/protocols" "$work/c_floor" 100 10 1000 "$protocol" >>"$goals/protocols/$protocol"
  done
done
for protocol in locked tail statx bare once; do
  read -r wall _ _ < <(awk '{ print $1 }' "$goals/protocols/$protocol" | spread)
  read -r cpu _ _ < <(awk '{ print $2 }' "$goals/protocols/$protocol" | spread)
  protocol_rows+=("$(printf '| C floor, %s | %.1f µs (processor %.1f µs) |' "$protocol" "$(awk -v t="$wall" 'BEGIN { print t * 10 }')" "$(awk -v t="$cpu" 'BEGIN { print t * 10 }')")")
done

# Peak memory as the cases and the samples grow: it stays that of the static storage.
say "peak memory as the cases and samples grow"
memory_cells=()
for shape in "10 5" "1000 5" "20000 5" "100 1000"; do
  read -r samples cases <<<"$shape"
  mkdir -p "$goals/memory"
  answers "$samples" 10 "$cases" >"$goals/memory/keys"
  rm -f "$goals/memory/data.out" "$goals/memory/stats.out"
  (cd "$goals/memory" && /usr/bin/time -f '%M' -o usage "$program" <keys >/dev/null)
  memory_cells+=("$samples x $cases: $(cat "$goals/memory/usage") KiB")
done
rm -f "$goals/memory/data.out" "$goals/memory/stats.out"
memory_cells+=("10 x 1000: $rss10 KiB" "1000 x 1000: $rss1000 KiB")

echo
echo "## Against its peers"
echo
echo "Whole redirected runs (the transcript to /dev/null), $goal_rounds rounds each, side by side:"
echo "a round runs the program and its peer once each, the program first in odd rounds; the figure"
echo "is the median of program time / peer time over the rounds, with its range. The C floor"
echo "(bench/c_floor.cc, built with g++ -O3) makes the same calls per line and block as the program,"
echo "with snprintf and libm's Box-Muller for the fields and the deviates; numpy"
echo "(bench/numpy_samples.py per-line) opens and closes the file for every line and is timed without"
echo "the interpreter's start; $old_commit is the program of that commit, built from git."
echo
echo "| shape | against | goal | program / peer, wall: median (range) | processor: median (range) | verdict |"
echo "| --- | --- | --- | --- | --- | --- |"
for row in "${goal_rows[@]}"; do echo "$row"; done
echo
echo "The C floor's whole runs of 10 variables x 1000 cases x 100 samples under each protocol of its"
echo "lines and blocks, per case, median of 3 (this program's own is the whole redirected run per"
echo "case of the first table). locked: open,"
echo "flock, OFD lock, lseek, pread of the last 128 bytes, write, close; tail: without the locks; statx:"
echo "open, statx, write, close; bare: open, write, close; once: each file opened once for the run"
echo
echo "| run | per case |"
echo "| --- | --- |"
for row in "${protocol_rows[@]}"; do echo "$row"; done
echo
printf 'Peak memory (max RSS, /usr/bin/time %%M) of whole runs of 10 variables, samples x cases: %s\n' \
  "$(IFS=';'; echo "${memory_cells[*]}" | sed 's/;/; /g')"

# The document, whole: a heading and the machine, then the tables.
exec >&3 3>&-
{
  echo "# Performance"
  echo
  echo "Written whole by \`make bench\` (bench/run-bench.sh): change the scripts, not this file."
  echo "Measured $(date -u '+%Y-%m-%d') on $model, $cores cores, release build (cmake --preset release)."
  echo "On a shared machine the figures vary by 20 % and more from run to run; comparisons are"
  echo "therefore made side by side, in alternating rounds, and given as ratios."
  echo
  cat "$work/tables.md"
} >"$work/performance.md"
mv "$work/performance.md" doc/performance.md
# The README shows a few rows of the first table, figure and value, between its two markers.
python3 - "$work/tables.md" README.md <<'ROWS'
import sys
tables, readme = sys.argv[1], sys.argv[2]
shown = ("whole sample, 10 variables", "whole redirected run, per case", "peak memory, 1000 samples",
         "kestrune-summary, 100000 samples", "kestrune-run / kestrune")
rows = [line.split(" | ")[:2] for line in open(tables, encoding="utf-8") if line.startswith("| ")]
picked = []
for start in shown:
    found = [row for row in rows if row[0].startswith("| " + start)]
    picked.append(" | ".join(found[0]) + " |" if found else "| " + start + " | not measured |")
text = open(readme, encoding="utf-8").read()
begin, end = "<!-- make bench writes the rows below -->\n", "<!-- end of make bench's rows -->"
head, rest = text.split(begin)
_, tail = rest.split(end)
table = "| figure | value |\n| --- | --- |\n" + "\n".join(picked) + "\n"
open(readme, "w", encoding="utf-8").write(head + begin + table + end + tail)
ROWS
say "wrote doc/performance.md and the README's rows"
