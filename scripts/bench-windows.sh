#!/usr/bin/env bash
# The window program's figures on both systems in one run, on this machine: the Linux Qt build's
# bench_app (build/) and the Win32 build's bench_app_win32 under Wine (build-windows/, the paced
# Linux talvino-sim on a COM port), then the size of the Windows installer. Prints figures; no
# figure fails the script. Needs scripts/build.sh build and scripts/build-windows.sh first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$root/build
windows=$root/build-windows
prefix=$(sed -n 's/^TALVINO_WINE_PREFIX:PATH=//p' "$windows/CMakeCache.txt")

echo "== Linux, Qt backend (offscreen)"
"$linux/bench/app/bench_app"

echo "== Windows, Win32 backend, under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
"$root/cmake/wine-run.sh" "$prefix" --stop
"$root/cmake/wine-run.sh" "$prefix" --start
trap '"$root/cmake/wine-run.sh" "$prefix" --stop' EXIT
TALVINO_SIM_PACED=1 "$root/tests/win32/with-sim-ports.sh" "$linux/sim/talvino_sim/talvino-sim" \
    "$root/cmake/wine-run.sh" "$prefix" "$windows/bench/win32/bench_app_win32.exe"

echo "== Windows installer"
work=$(mktemp -d)
trap 'rm -rf "$work"; "$root/cmake/wine-run.sh" "$prefix" --stop' EXIT
cpack --config "$windows/CPackConfig.cmake" -B "$work" >/dev/null
for file in "$work"/LectureInfoTalvino-*-win64.exe; do
    echo "installer $(basename "$file"): $(stat -c %s "$file") bytes"
done
echo "program as built (with debugging information): $(stat -c %s "$windows/app/LectureInfoTalvino.exe") bytes"
