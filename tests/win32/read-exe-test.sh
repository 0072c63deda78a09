#!/usr/bin/env bash
# talvino-read.exe under Wine against the Linux talvino-sim, end to end:
#   read-exe-test.sh SIM WINE_RUN PREFIX TALVINO_READ_EXE
# A simulated device on a pseudo-terminal becomes COM46 of the Wine prefix and is listed in the
# serial-port key as the maker's adapter; a silent one becomes COM47. Before the maker's
# adapter is listed the program must use no port by itself; then it must find, read and
# diagnose the first, and report no answer from the second. A third, COM48, is watched device
# after device: switched off and on again as another device, then Ctrl-C (SIGINT, which Wine
# hands to the console's control handler) ends the watch. Its French lines, accents
# and all, are UTF-8 when its output is redirected, and show right in a Wine console of code
# page 850, 1252 or 65001 (a console in a terminal multiplexer, tmux, whose screen the test
# reads). Exit 77 (skipped) without a simulator.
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
watchCom=48
makerValue='\Device\Silabser0'
plainValue='\Device\Serial47'
serialComm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'

work=$(mktemp -d)
socket=talvino-read-$$  # the terminal multiplexer's, for the console
source "$(dirname "$0")/sim-com.sh"
sim_com_lock
stop() {
    tmux -L "$socket" kill-server >/dev/null 2>&1 || true
    sim_com_stop
    for value in "$makerValue" "$plainValue"; do
        "$wineRun" "$prefix" reg delete "$serialComm" /v "$value" /f >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap stop EXIT
sim_com_serve "$deviceCom" --no-pacing --serial 42 --circuit 7 --software 2.10
sim_com_serve "$silentCom" --no-pacing --silent --trace
echo "--serial 43 --software 2.10" >"$work/next-device"
sim_com_serve "$watchCom" --no-pacing --serial 42 --next-device "$work/next-device"
watchSim=${sim_com_pids[-1]}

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

# No maker's adapter listed yet, the silent device as an ordinary port: it is not used unless
# named, and hears nothing.
"$wineRun" "$prefix" reg add "$serialComm" /v "$plainValue" /t REG_SZ /d "COM$silentCom" /f \
    >/dev/null
if run "no maker's adapter" 3 --json; then
    expect "no maker's adapter" '"outcome": "no-port", "exitStatus": 3'
    expect "no maker's adapter" "no maker's adapter found"
    expect "no maker's adapter" "COM$silentCom"
fi
if grep -q 'PC>' "$work/sim-$silentCom.log"; then
    echo "FAIL no maker's adapter: COM$silentCom heard bytes: $(grep -c 'PC>' "$work/sim-$silentCom.log")"
    failures=$((failures + 1))
fi

# The key is volatile: it lives as long as the Wine server, which the test run started.
"$wineRun" "$prefix" reg add "$serialComm" /v "$makerValue" /t REG_SZ /d "COM$deviceCom" /f \
    >/dev/null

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
if run "diagnose a missing port" 3 --diagnose --port 99; then
    expect "diagnose a missing port" "no port COM99"
fi

# The French lines with their accents, as UTF-8 bytes when redirected.
french=("Appareil connecté" "Vérification du type d'appareil.")
if run "read in French, redirected" 0 --port "$deviceCom" --lang fr; then
    for line in "${french[@]}"; do
        expect "read in French, redirected" "$line"
    done
fi

# Device after device: the device read, switched off, switched on as another device and read,
# then Ctrl-C. Each step waits for the program's own word that it has come.
# waitFor FILE TEXT: true once FILE holds TEXT, within a minute.
waitFor() {
    for _ in $(seq 600); do
        if grep -qF -- "$2" "$1" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
watchFail() {
    echo "FAIL watch: $1"
    echo "  out: $(tr -d '\r' <"$work/watch.out")"
    echo "  err: $(tr -d '\r' <"$work/watch.err")"
    failures=$((failures + 1))
}
csv="$work/readings.csv"
"$wineRun" "$prefix" "$exe" --watch --json --port "$watchCom" --csv "Z:${csv//\//\\}" \
    >"$work/watch.out" 2>"$work/watch.err" &
watchPid=$!
if ! waitFor "$work/watch.out" '"serialNumber": 42'; then
    watchFail "no first reading"
elif ! { kill -USR1 "$watchSim" && waitFor "$work/watch.err" "has gone"; }; then
    watchFail "the device switched off was not seen to go"
elif ! { kill -USR2 "$watchSim" && waitFor "$work/watch.out" '"serialNumber": 43'; }; then
    watchFail "no second reading"
fi
kill -INT "$watchPid"
watchStatus=0
wait "$watchPid" || watchStatus=$?
summary=$(tr -d '\r' <"$work/watch.err" | tail -n 1)
rows=$(cut -d, -f2-4,6,7 "$csv" 2>/dev/null | tr -d '\r' | tr '\n' ' ')
expectedRows="port,typeCode,serialNumber,softwareVersion,outcome COM$watchCom,W38,42,1.2,read COM$watchCom,W38,43,2.10,read "
if [ "$watchStatus" -ne 0 ]; then
    watchFail "exit status $watchStatus after Ctrl-C, expected 0"
elif [ "$(grep -c '' "$work/watch.out")" -ne 2 ]; then
    watchFail "not two JSON lines"
elif [ "$summary" != "talvino-read: the watch ended after 2 readings: 2 read, 0 failed" ]; then
    watchFail "the summary says '$summary'"
elif [ "$rows" != "$expectedRows" ]; then
    watchFail "the CSV rows are '$rows', expected '$expectedRows'"
elif tail -n +2 "$csv" | cut -d, -f1 |
    grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$'; then
    watchFail "a row's time is not the local time in ISO 8601: $(cut -d, -f1 "$csv")"
else
    echo "ok   watch"
fi

# The same in a console, which shows characters rather than bytes. Each run's screen ends with
# a line of its own once the program has ended.
if command -v tmux >/dev/null 2>&1; then
    windowsExe="Z:${exe//\//\\}"
    for codePage in 850 1252 65001; do
        marker="code page $codePage: the end"
        command=$(printf '%q ' env LANG=C.UTF-8 "$wineRun" "$prefix" cmd /c \
            "chcp $codePage >nul & $windowsExe --port $deviceCom --lang fr & echo $marker")
        tmux -u -L "$socket" -f /dev/null new-session -d -s "cp$codePage" -x 150 -y 50 \
            "$command; sleep 60"
        screen=
        for _ in $(seq 300); do
            screen=$(tmux -u -L "$socket" capture-pane -p -t "cp$codePage")
            if [[ $screen == *"$marker"* ]]; then
                break
            fi
            sleep 0.1
        done
        tmux -u -L "$socket" kill-session -t "cp$codePage"
        shown=1
        for line in "${french[@]}"; do
            if [[ $screen != *"$line"* ]]; then
                echo "FAIL console, code page $codePage: the screen lacks '$line'"
                echo "$screen" | sed 's/^/  /'
                failures=$((failures + 1))
                shown=0
            fi
        done
        if [ "$shown" -eq 1 ]; then
            echo "ok   console, code page $codePage"
        fi
    done
else
    echo "read-exe-test: no tmux: the console is not checked (install it with scripts/setup.sh)"
fi

[ "$failures" -eq 0 ]
