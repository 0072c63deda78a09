#!/usr/bin/env bash
# Runs a Windows test program under Wine with COM ports served by the Linux talvino-sim:
#   with-sim-ports.sh SIM WINE_RUN PREFIX PROGRAM.exe [arguments...]
# Three simulators on pseudo-terminals become COM ports of the Wine prefix (dosdevices/comN
# links): TALVINO_TEST_COM answers as a Talvino device, TALVINO_TEST_HANGUP_COM hangs up after
# its first byte, TALVINO_TEST_WRONG_COM answers as a device of another type. Listing the tests
# needs no port. Exit 77 (skipped) without a simulator.
set -euo pipefail
sim=$1
wineRun=$2
prefix=$3
shift 3

for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
        exec "$wineRun" "$prefix" "$@"
    fi
done
if [ ! -x "$sim" ]; then
    echo "with-sim-ports: no Linux talvino-sim at '$sim': build it first (scripts/build.sh build)"
    exit 77
fi

# Bytes at once, unless TALVINO_SIM_PACED=1 asks for the line rate (for benchmarks).
pacing=(--no-pacing)
if [ "${TALVINO_SIM_PACED:-}" = 1 ]; then
    pacing=()
fi

# COM numbers of the simulated devices; the tests' programs are given them in the environment.
deviceCom=41
hangupCom=42
wrongCom=43

work=$(mktemp -d)
source "$(dirname "$0")/sim-com.sh"
sim_com_lock
trap 'sim_com_stop; rm -rf "$work"' EXIT
sim_com_serve "$deviceCom" "${pacing[@]}"
sim_com_serve "$hangupCom" "${pacing[@]}" --hangup-after 1
sim_com_serve "$wrongCom" "${pacing[@]}" --type X12

TALVINO_TEST_COM=$deviceCom TALVINO_TEST_HANGUP_COM=$hangupCom TALVINO_TEST_WRONG_COM=$wrongCom \
    "$wineRun" "$prefix" "$@"
