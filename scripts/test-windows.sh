#!/usr/bin/env bash
# Runs the tests of build-windows/ (scripts/build-windows.sh) under Wine: one Wine server for
# all of them, started before and stopped after, then the reason of every skipped test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-windows
prefix=$(sed -n 's/^TALVINO_WINE_PREFIX:PATH=//p' "$dir/CMakeCache.txt")

# A server left running by an earlier run that was cut short would keep its own state.
"$root/cmake/wine-run.sh" "$prefix" --stop
"$root/cmake/wine-run.sh" "$prefix" --start
trap '"$root/cmake/wine-run.sh" "$prefix" --stop' EXIT

status=0
(cd "$dir" && ctest --output-on-failure -j2 --timeout 120) || status=$?

# A case that cannot hold under Wine is skipped with its reason: say which and why.
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     /: Skipped$/ { reason = 1; next }
     reason && /^\[  SKIPPED \]/ { reason = 0; next }
     reason { print "skipped under Wine: " name ": " $0 }' \
    "$dir/Testing/Temporary/LastTest.log"
exit $status
