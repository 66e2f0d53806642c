# Sourced by the bench scripts: a timed run, rounds of two runs side by side, and a median.

# Wall and processor seconds (user + system) of a command run in a directory cleared of data.out
# and stats.out; the standard input is the caller's. On a busy machine the processor time varies
# less than the wall time.
timed_in() {  # directory, command...
  local dir=$1
  shift
  rm -f "$dir/data.out" "$dir/stats.out"
  (cd "$dir" && /usr/bin/time -f '%e %U %S' -o usage "$@" >/dev/null)
  awk '{ print $1, $2 + $3 }' "$dir/usage"
}

# Rounds of two timed commands (functions without arguments), the first one first in odd rounds
# and second in even ones, so that neither always meets the machine as the other left it. Each
# round appends "first wall, first processor, second wall, second processor" to the file.
alternate() {  # rounds, file, first, second
  local rounds=$1 file=$2 first=$3 second=$4 round a b
  : >"$file"
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      a=$("$first")
      b=$("$second")
    else
      b=$("$second")
      a=$("$first")
    fi
    echo "$a $b" >>"$file"
  done
}

# The median of a column of numbers (the upper middle one of an even count).
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of an awk expression over the lines of a file of rounds, such as '$1 / $3'.
median_of() {  # file, expression
  awk "{ print $2 }" "$1" | median
}
