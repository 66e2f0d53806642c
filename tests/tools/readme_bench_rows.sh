#!/bin/sh
# The README's rows of make bench's figures are those of doc/performance.md, figure and value,
# so that no figure stands in the two with two values.
set -eu
root=$1
rows=$(sed -n '/^<!-- make bench writes the rows below -->$/,/^<!-- end of make bench.s rows -->$/p' \
  "$root/README.md" | grep '^| ' | grep -v '^| figure \|^| ---' || true)
if [ -z "$rows" ]; then
  echo "README.md has no rows between make bench's markers"
  exit 1
fi
status=0
echo "$rows" | while IFS= read -r row; do
  if ! grep -qF -- "$row" "$root/doc/performance.md"; then
    echo "README.md row not in doc/performance.md: $row"
    exit 1
  fi
done || status=1
exit $status
