#!/usr/bin/env bash
# talvino-read.exe under Wine against the Linux talvino-sim, end to end:
#   read-exe-test.sh SIM WINE_RUN PREFIX TALVINO_READ_EXE
# A simulated device on a pseudo-terminal becomes COM46 of the Wine prefix and is listed in the
# serial-port key as the maker's adapter; a silent one becomes COM47. The program must find,
# read and diagnose the first, and report no answer from the second. Exit 77 (skipped) without
# a simulator.
set -euo pipefail
sim=$1
wineRun=$2
prefix=$3
exe=$4

if [ ! -x "$sim" ]; then
    echo "read-exe-test: no Linux talvino-sim at '$sim': build it first (scripts/build.sh build)"
    exit 77
fi

deviceCom=46
silentCom=47
makerValue='\Device\Silabser0'
serialComm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'

work=$(mktemp -d)
source "$(dirname "$0")/sim-com.sh"
sim_com_lock
stop() {
    sim_com_stop
    "$wineRun" "$prefix" reg delete "$serialComm" /v "$makerValue" /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop EXIT
sim_com_serve "$deviceCom" --no-pacing --serial 42 --circuit 7 --software 2.10
sim_com_serve "$silentCom" --no-pacing --silent
# The key is volatile: it lives as long as the Wine server, which the test run started.
"$wineRun" "$prefix" reg add "$serialComm" /v "$makerValue" /t REG_SZ /d "COM$deviceCom" /f \
    >/dev/null

failures=0
# run NAME EXPECTED_STATUS ARGS...: runs the program, keeps its output in $out.
run() {
    local name=$1 expected=$2
    shift 2
    local status=0
    out=$("$wineRun" "$prefix" "$exe" "$@" 2>"$work/err") || status=$?
    # Wine's console output ends its lines with CR LF.
    out=${out//$'\r'/}
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL $name: exit status $status, expected $expected"
        echo "  out: $out"
        echo "  err: $(tr -d '\r' <"$work/err")"
        failures=$((failures + 1))
        return 1
    fi
    echo "ok   $name"
}
# expect NAME TEXT: the last output holds TEXT.
expect() {
    if [[ $out != *"$2"* ]]; then
        echo "FAIL $1: the output lacks '$2'"
        echo "  out: $out"
        failures=$((failures + 1))
    fi
}

if run "list ports" 0 --list-ports --json; then
    expect "list ports" "{\"com\": $deviceCom, \"name\": \"COM$deviceCom\""
    expect "list ports" '"driver": "Silabser", "makerAdapter": true'
fi
if run "read the maker's adapter" 0 --json; then
    expect "read" "\"port\": \"COM$deviceCom\""
    expect "read" '"typeCode": "W38", "serialNumber": 42, "circuitVersion": 7'
    expect "read" '"softwareMajor": 2, "softwareMinor": 10, "outcome": "read", "exitStatus": 0'
fi
if run "read in English" 0 --lang en; then
    expect "read in English" "Serial number is : 0000000042."
    expect "read in English" " The software version is 2.10"
fi
if run "silent device" 4 --port "$silentCom" --timeout 1 --json; then
    expect "silent device" '"outcome": "no-answer", "exitStatus": 4'
fi
if run "diagnose" 0 --diagnose; then
    expect "diagnose" "[pass] adapters: the maker's adapter is COM$deviceCom"
    expect "diagnose" "[pass] device: a device on COM$deviceCom"
fi
run "missing port" 3 --port 99 || true

[ "$failures" -eq 0 ]
