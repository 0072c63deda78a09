#!/usr/bin/env bash
# Runs a command with a private X display for the Wine prefix PREFIX:
#   with-display.sh WINE_RUN PREFIX command [arguments...]
# Xvfb picks a free display number itself (-displayfd); the prefix's own Wine server is started
# on it with the X11 graphics driver, for windows that are drawn for real, and stopped after.
# Listing the tests needs no display. Exit 77 (skipped) without Xvfb.
set -euo pipefail
wineRun=$1
prefix=$2
shift 2

for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
        exec "$@"
    fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-display: no Xvfb: install it with scripts/setup.sh"
    exit 77
fi

work=$(mktemp -d)
xvfb=
stop() {
    "$wineRun" "$prefix" --stop || true
    if [ -n "$xvfb" ]; then
        kill -TERM "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
display=
if ! IFS= read -r -t 20 display <"$work/display" || [ -z "$display" ]; then
    echo "with-display: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    exit 1
fi
export TALVINO_WINE_DISPLAY=:$display
"$wineRun" "$prefix" --start
"$@"
