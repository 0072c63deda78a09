#!/usr/bin/env bash
# Runs a Windows test program under Wine with COM ports served by the Linux talvino-sim:
#   with-sim-ports.sh SIM WINE_RUN PREFIX PROGRAM.exe [arguments...]
# Two simulators on pseudo-terminals become COM ports of the Wine prefix (dosdevices/comN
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

# Only one test at a time owns these COM numbers in the prefix.
mkdir -p "$prefix/dosdevices"
exec 9>"$prefix/sim-ports.lock"
flock 9

work=$(mktemp -d)
pids=()
stop() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$prefix/dosdevices/com$deviceCom" "$prefix/dosdevices/com$hangupCom" \
        "$prefix/dosdevices/com$wrongCom"
    rm -rf "$work"
}
trap stop EXIT

# Starts one simulator and links its pseudo-terminal as COM<com> of the prefix.
serve() {
    local com=$1
    shift
    local fifo=$work/ready-$com
    mkfifo "$fifo"
    TALVINO_PORT_MAP=$work/map "$sim" "${pacing[@]}" "$@" >"$fifo" 2>"$work/sim-$com.log" &
    pids+=($!)
    local ready
    if ! IFS= read -r -t 10 ready <"$fifo" || [[ ! $ready =~ \ on\ (/dev/[^ ]+) ]]; then
        echo "with-sim-ports: talvino-sim did not get ready: $(cat "$work/sim-$com.log")" >&2
        exit 1
    fi
    ln -sfn "${BASH_REMATCH[1]}" "$prefix/dosdevices/com$com"
}
serve "$deviceCom"
serve "$hangupCom" --hangup-after 1
serve "$wrongCom" --type X12

TALVINO_TEST_COM=$deviceCom TALVINO_TEST_HANGUP_COM=$hangupCom TALVINO_TEST_WRONG_COM=$wrongCom \
    "$wineRun" "$prefix" "$@"
