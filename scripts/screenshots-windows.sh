#!/usr/bin/env bash
# Screenshots of the window program under Wine on a virtual display (Xvfb), taken by its
# end-to-end test: the main window after a reading in French and in English, the port dialog,
# the language dialog, and the error box of a device of another type, as PNG files in DIR
# (default build-windows/screenshots): scripts/screenshots-windows.sh [DIR]. Needs the Windows
# build (scripts/build-windows.sh) and the Linux talvino-sim of build/ (scripts/build.sh build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-windows/screenshots}")
# ImageMagick turns the test's BMP files into PNG.
"$root/scripts/setup.sh" imagemagick
mkdir -p "$dir"
rm -f "$dir"/*.bmp "$dir"/*.png
(cd "$root/build-windows" && TALVINO_SHOTS_DIR=$dir ctest -R window_program_e2e --output-on-failure)
for shot in "$dir"/*.bmp; do
    convert "$shot" "${shot%.bmp}.png"
    rm "$shot"
done
ls "$dir"
