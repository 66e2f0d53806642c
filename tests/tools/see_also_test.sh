#!/bin/sh
# Each program's manual page names the other two in its SEE ALSO.
set -u
failures=0
for page in kestrune kestrune-summary kestrune-run; do
  see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$1/doc/$page.1" | sed 's/\\-/-/g')
  for other in kestrune kestrune-summary kestrune-run; do
    [ "$other" = "$page" ] && continue
    if ! printf '%s\n' "$see_also" | grep -q "^\.BR $other (1)"; then
      echo "FAILED: $page.1 does not name $other(1) in SEE ALSO"
      failures=$((failures + 1))
    fi
  done
done
exit "$failures"
