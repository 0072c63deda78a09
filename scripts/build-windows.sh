#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests into build-windows/ (MinGW-w64, linked
# -static): scripts/build-windows.sh [cmake options...]. The tests run under Wine with
# scripts/test-windows.sh. The Win32 serial tests use the Linux talvino-sim from build/ when it
# has been built there (scripts/build.sh build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-windows
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVINO_LINUX_SIM="$root/build/sim/talvino_sim/talvino-sim" \
    "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
