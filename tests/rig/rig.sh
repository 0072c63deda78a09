#!/usr/bin/env bash
# The rig: a throwaway Linux guest under QEMU with a real 16550 UART (the guest's ttyS1, COM2) and
# a real USB serial adapter (QEMU's usb-serial on an xHCI controller, driver ftdi_sio, ttyUSB0,
# COM101), each line led to a talvino-sim on a host pseudo-terminal. The guest runs the rig's
# tests (tests/rig/rig_tests) on Debian's own kernel; this script serves their requests over a
# virtio serial channel: start a simulator on a line, bytes from a line's far end, a simulator's
# trace, and the adapter pulled out and put back through QEMU's monitor.
#   tests/rig/rig.sh BUILD_DIR [test arguments, e.g. --gtest_filter=RigRead.*]
# Exit status: the tests' own; 77 when the rig cannot run here (the reason is printed), or 1
# instead when CI is set, where the rig must run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
out=$build/rig

mkdir -p "$out"
rm -f "$out/skipped"
# Says why the rig cannot run, also in $out/skipped for scripts/test.sh (ctest only shows that a
# test was skipped), and ends with 77, or 1 under CI.
cannot() {
    echo "rig: cannot run: $*" | tee "$out/skipped" >&2
    skip
}
skip() {
    [ -n "${CI:-}" ] && exit 1
    exit 77
}

command -v qemu-system-x86_64 >/dev/null ||
    cannot "qemu-system-x86_64 is missing (package qemu-system-x86, installed by scripts/setup.sh)"
sim=$build/sim/talvino_sim/talvino-sim
[ -x "$sim" ] || cannot "$sim is not built"
status=0
"$here/guest.sh" "$build" || status=$?
[ $status -ne 77 ] || skip
[ $status -eq 0 ] || exit $status

kernel=$out/vmlinuz
initrd=$out/initrd
# How long a step may take on a loaded machine before the rig gives up (s).
boot_limit=240     # guest start to its first request
request_limit=120  # between two requests of the tests
run_limit=1500     # the whole run
probe_limit=20     # a guest under KVM that has not powered off by then does not run

# KVM only where it actually runs a guest: a guest that powers off at once, tried once per build
# tree and QEMU version (where /dev/kvm exists but guests hang, the probe costs its time-out once).
accel_choice() {
    local key
    key="$(qemu-system-x86_64 --version | head -n 1) $(cat "$out/release")"
    if [ -f "$out/accel" ] && [ "$(sed -n 2p "$out/accel")" = "$key" ]; then
        sed -n 1p "$out/accel"
        return
    fi
    local accel=tcg
    if [ -r /dev/kvm ] && [ -w /dev/kvm ] &&
        timeout -s KILL "$probe_limit" qemu-system-x86_64 -accel kvm -nodefaults -display none \
            -no-reboot -m 256 -kernel "$kernel" -initrd "$initrd" \
            -append "panic=-1 quiet rdinit=/bin/busybox -- poweroff -f" >/dev/null 2>&1; then
        accel=kvm
    fi
    printf '%s\n%s\n' "$accel" "$key" >"$out/accel"
    echo "$accel"
}
accel=$(accel_choice)

run=$(mktemp -d "${TMPDIR:-/tmp}/talvino-rig.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT

mkfifo "$run/qmp.in" "$run/qmp.out" "$run/ctl.in" "$run/ctl.out"
: >"$run/console.log"
echo "rig: guest on $(cat "$out/release") under ${accel^^}"
qemu-system-x86_64 -accel "$accel" -nodefaults -display none -no-reboot -m 1024 -S \
    -kernel "$kernel" -initrd "$initrd" -append "console=ttyS0,115200 quiet panic=-1" \
    -chardev file,id=console,path="$run/console.log" -device isa-serial,index=0,chardev=console \
    -chardev pty,id=uart -device isa-serial,index=1,chardev=uart \
    -device qemu-xhci,id=xhci -chardev pty,id=usbline \
    -device usb-serial,id=adapter,bus=xhci.0,chardev=usbline,always-plugged=on \
    -device virtio-serial-pci -chardev pipe,id=ctl,path="$run/ctl" \
    -device virtserialport,chardev=ctl,name=rig \
    -chardev pipe,id=qmp,path="$run/qmp" -mon chardev=qmp,mode=control \
    2>"$run/qemu.err" &
qemu=$!
pids+=("$qemu")
# Read and write ends opened together never block, whether QEMU has opened its ends yet or not.
exec {qmp_in}<>"$run/qmp.in" {qmp_out}<>"$run/qmp.out" {ctl_in}<>"$run/ctl.in" \
    {ctl_out}<>"$run/ctl.out"

qemu_failed() {
    echo "rig: QEMU: $*" >&2
    cat "$run/qemu.err" >&2
    exit 1
}

# Waits up to $1 s until each pattern after it has matched a line of QEMU's monitor (answers and
# events come in either order), and prints the line that matched the first pattern.
qmp_wait() {
    local deadline=$((SECONDS + $1)) line first=
    shift
    local patterns=("$@") left=$#
    local -A matched=()
    while [ $SECONDS -lt $deadline ]; do
        if IFS= read -r -t 1 line <&"$qmp_out"; then
            [[ $line =~ \"error\" ]] && qemu_failed "$line"
            local i
            for i in "${!patterns[@]}"; do
                if [ -z "${matched[$i]:-}" ] && [[ $line =~ ${patterns[$i]} ]]; then
                    matched[$i]=1
                    left=$((left - 1))
                    [ "$i" -eq 0 ] && first=$line
                fi
            done
            if [ $left -eq 0 ]; then
                printf '%s\n' "$first"
                return 0
            fi
        elif ! kill -0 "$qemu" 2>/dev/null; then
            qemu_failed "ended"
        fi
    done
    qemu_failed "no answer matching ${patterns[*]}"
}
# Sends one command and waits for its answer and the other patterns given.
qmp() {
    printf '%s\n' "$1" >&"$qmp_in"
    shift
    qmp_wait 30 '"return"' "$@"
}
qmp_wait 60 '"QMP"' >/dev/null
qmp '{"execute":"qmp_capabilities"}' >/dev/null

# The host end of each line: the pseudo-terminal QEMU made for it. We keep it open ourselves, so
# that QEMU sees the line connected from the start and while a simulator is replaced.
chardevs=$(qmp '{"execute":"query-chardev"}')
declare -A pts=() line_fd=() sim_pid=() trace_from=()
for line in uart usbline; do
    pts[$line]=$(tr '}' '\n' <<<"$chardevs" | grep "\"label\": \"$line\"" | grep -o 'pty:[^"]*' |
        cut -c5-)
    [ -n "${pts[$line]}" ] || qemu_failed "no pseudo-terminal for $line"
    exec {fd}<>"${pts[$line]}"
    line_fd[$line]=$fd
done

sed -u 's/\r$//' < <(tail -n +1 -F --pid="$qemu" "$run/console.log" 2>/dev/null) &
pids+=("$!")
qmp '{"execute":"cont"}' >/dev/null

reply() {
    printf '%s\n' "$*" >&"$ctl_in"
}

# Replaces the simulator on a line (uart or usbline) by one started with these arguments.
start_sim() {
    local line=$1
    shift
    if [ -n "${sim_pid[$line]:-}" ]; then
        kill "${sim_pid[$line]}" 2>/dev/null || true
        wait "${sim_pid[$line]}" 2>/dev/null || true
    fi
    : >"$run/$line.ready"
    "$sim" --device "${pts[$line]}" --trace "$@" >"$run/$line.ready" 2>"$run/$line.trace" &
    sim_pid[$line]=$!
    pids+=("$!")
    trace_from[$line]=1
    local waited=0
    until grep -q "serving" "$run/$line.ready"; do
        if ! kill -0 "${sim_pid[$line]}" 2>/dev/null || [ $waited -ge 100 ]; then
            reply "error the simulator did not start: $(tail -n 3 "$run/$line.trace" | tr '\n' ' ')"
            return
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    reply ok
}

# The bytes of the simulator's trace since the last look, as PC>hh and <DEVhh words.
trace() {
    local line=$1 new
    new=$(tail -n +"${trace_from[$line]:-1}" "$run/$line.trace")
    [ -z "$new" ] || trace_from[$line]=$((${trace_from[$line]:-1} + $(grep -c '' <<<"$new")))
    reply "ok $(awk '$2 == "PC>" || $2 == "<DEV" {for (i = 3; i <= NF; ++i) printf "%s%s ", $2, $i}' \
        <<<"$new")"
}

adapter='{"driver":"usb-serial","id":"adapter","bus":"xhci.0","chardev":"usbline","always-plugged":true}'
status=
deadline=$((SECONDS + run_limit))
limit=$boot_limit
waited=0
partial=
while [ -z "$status" ]; do
    # One second at a time, so that a guest that stops is noticed at once; a line cut by the
    # time-out is kept and completed.
    request=
    if ! IFS= read -r -t 1 request <&"$ctl_out"; then
        partial+=$request
        kill -0 "$qemu" 2>/dev/null || qemu_failed "the guest stopped without saying how the tests ended"
        waited=$((waited + 1))
        if [ $waited -ge "$limit" ]; then
            echo "rig: no request from the guest for $limit s" >&2
            status=1
        fi
        continue
    fi
    request=$partial$request
    partial=
    waited=0
    limit=$request_limit
    [ $SECONDS -lt $deadline ] || { echo "rig: the run took over $run_limit s" >&2; status=1; break; }
    read -r verb line rest <<<"$request" || true
    case $verb in
    hello) reply "args $*" ;;
    sim) start_sim "$line" $rest ;;
    send)
        # shellcheck disable=SC2059 # the format is the bytes, \xhh each
        printf "$(sed 's/../\\x&/g' <<<"$rest")" >&"${line_fd[$line]}"
        reply ok
        ;;
    trace) trace "$line" ;;
    pull)
        qmp '{"execute":"device_del","arguments":{"id":"adapter"}}' \
            '"DEVICE_DELETED".*"adapter"' >/dev/null
        reply ok
        ;;
    plug)
        qmp "{\"execute\":\"device_add\",\"arguments\":$adapter}" >/dev/null
        reply ok
        ;;
    exit) status=$line ;;
    *) reply "error unknown request: $request" ;;
    esac
done

# The guest powers off after its last word; a guest that does not is stopped.
for _ in $(seq 50); do
    kill -0 "$qemu" 2>/dev/null || break
    sleep 0.1
done
exit "$status"
