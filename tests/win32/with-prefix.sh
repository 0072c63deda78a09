#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix of its own, its server started before and stopped
# after:
#   with-prefix.sh WINE_RUN PREFIX PROGRAM.exe [arguments...]
# wine-run.sh --start makes the prefix when it is missing (a copy of TALVINO_WINE_TEMPLATE) and
# gives it the scale TALVINO_WINE_DPI.
set -euo pipefail
wineRun=$1
prefix=$2
shift 2

"$wineRun" "$prefix" --start
trap '"$wineRun" "$prefix" --stop' EXIT
"$wineRun" "$prefix" "$@"
