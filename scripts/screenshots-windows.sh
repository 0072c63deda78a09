#!/usr/bin/env bash
# Screenshots of the window program under Wine on a virtual display (Xvfb), taken by its
# end-to-end tests: the main window after a reading in French and in English, the port dialog,
# the language dialog, and the error box of a device of another type; then the main window and
# both dialogs at 144 DPI (NAME-144dpi.png); as PNG files in DIR
# (default build-windows/screenshots): scripts/screenshots-windows.sh [DIR]. Needs the Windows
# build (scripts/build-windows.sh) and the Linux talvino-sim of build/ (scripts/build.sh build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-windows/screenshots}")
# ImageMagick's import takes the shots.
"$root/scripts/setup.sh" imagemagick
mkdir -p "$dir"
rm -f "$dir"/*.request "$dir"/*.png

# Seconds one shot may take.
shotTimeout=20
# Takes each shot the test asks for (NAME.request: display and geometry) from the X server.
takeShots() {
    while :; do
        for request in "$dir"/*.request; do
            [ -e "$request" ] || continue
            read -r display geometry <"$request"
            DISPLAY=$display timeout "$shotTimeout" import -window root -crop "$geometry" +repage \
                "${request%.request}.png" || echo "screenshot $(basename "$request"): failed" >&2
            rm -f "$request"
        done
        sleep 0.1
    done
}
takeShots &
taker=$!
trap 'kill "$taker" 2>/dev/null || true' EXIT

(cd "$root/build-windows" && TALVINO_SHOTS_DIR=$dir ctest -R window_program_e2e --output-on-failure)
ls "$dir"
