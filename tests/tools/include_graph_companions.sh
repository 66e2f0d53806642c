#!/bin/sh
# tools/include-graph fails on each include across the lines between the library, companion/
# and the companions, one at a time, in a copy of the source folders; the copy itself passes.
# Usage: include_graph_companions.sh REPO
repo=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

fresh_copy() {
    rm -rf "$work/tree" && mkdir "$work/tree" &&
        cp -r "$repo/app" "$repo/generate" "$repo/stats" "$repo/services" "$repo/summary" \
            "$repo/companion" "$work/tree/" && mkdir -p "$work/tree/run" &&
        : > "$work/tree/run/run_main.cc"
}

fresh_copy
python3 "$repo/tools/include-graph" "$work/tree" > /dev/null || {
    echo "the unchanged copy fails"
    exit 1
}
status=0
while IFS='|' read -r file include; do
    fresh_copy
    printf '#include "%s"\n' "$include" >> "$work/tree/$file"
    if python3 "$repo/tools/include-graph" "$work/tree" > "$work/out"; then
        echo "not refused: $file -> $include"
        status=1
    fi
done << 'ROWS'
stats/stats_report.cc|summary/sample_table.h
app/main.cc|run/run_main.h
run/run_main.cc|summary/sample_table.h
summary/render_csv.cc|run/run_main.h
summary/render_csv.cc|app/title_screen.cc
summary/render_csv.cc|tests/support/run_process.h
run/run_main.cc|app/no_such_unit.h
run/run_main.cc|no_such_generated.h
services/errors.h|companion/output_file.h
app/answers_file.cc|companion/output_file.h
companion/output_file.cc|summary/sample_table.h
companion/output_file.cc|run/run_main.h
companion/output_file.cc|app/answers_file.cc
run/run_main.cc|companion/output_file.cc
summary/render_csv.cc|companion/no_such_unit.h
ROWS
exit $status
