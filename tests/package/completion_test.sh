#!/usr/bin/env bash
# talvino-read's bash completion offers after --port the COM names the program itself lists,
# two simulated devices among them, and narrows them by what is typed.
# Usage: tests/package/completion_test.sh TALVINO_READ TALVINO_SIM
set -euo pipefail
read=$1
sim=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

TALVINO_PORT_MAP=$(mktemp -d)
export TALVINO_PORT_MAP
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$TALVINO_PORT_MAP"' EXIT
for com in 37 38; do
    "$sim" --com "$com" >"$TALVINO_PORT_MAP/sim$com.out" &
    pids+=($!)
done
for com in 37 38; do
    for _ in $(seq 100); do [ -s "$TALVINO_PORT_MAP/sim$com.out" ] && break; sleep 0.1; done
done

# COMPREPLY for the words given, the cursor at the end of the last one.
complete_words() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _talvino_read "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$root/packaging/completion/talvino-read" "$@" | sort
}

faults=0
expect() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        echo "completion_test: $what: expected [$expected], got [$actual]" >&2
        faults=$((faults + 1))
    fi
}

listed=$("$read" --list-ports | awk 'NR > 1 {print $1}' | sort)
all=$(complete_words "$read" --port "")
grep -qx COM37 <<<"$all" && grep -qx COM38 <<<"$all" || {
    echo "completion_test: the simulated ports are not offered: [$all]" >&2
    faults=$((faults + 1))
}
expect "--port with nothing typed" "$listed" "$all"
expect "--port COM3" "$(printf 'COM37\nCOM38')" "$(complete_words "$read" --port COM3 | grep '^COM3[78]$' || true)"
expect "--port COM38" COM38 "$(complete_words "$read" --port COM38)"
expect "--lang" "$(printf 'en\nfr')" "$(complete_words "$read" --lang "")"
expect "--li" --list-ports "$(complete_words "$read" --li)"

[ "$faults" -eq 0 ] || exit 1
echo "completion_test: ports, languages and options complete"
