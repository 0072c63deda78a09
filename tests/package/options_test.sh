#!/usr/bin/env bash
# The options each program lists in --help are the options its manual page describes, and, for
# talvino-read, the options its bash completion offers; the window program takes none.
# Usage: tests/package/options_test.sh TALVINO_READ TALVINO_SIM
set -euo pipefail
read=$1
sim=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
man=$root/packaging/man
faults=0

# The long options of a --help text: those that begin an indented line.
helpOptions() { "$1" --help | sed -n 's/^ \{1,\}\(--[a-z][a-z-]*\).*/\1/p' | sort -u; }
# The long options a manual page describes: the tag lines of its OPTIONS section.
manOptions() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" | sed -n '/^\.TP/{n;p}' |
        sed -n 's/^\.[BI]*R* *\(\\-\\-[a-z\\-]*\).*/\1/p' | sed 's/\\-/-/g' | sort -u
}
# The options the completion offers for an empty word.
completionOptions() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_WORDS=(talvino-read ""); COMP_CWORD=1; COMP_LINE="talvino-read "; COMP_POINT=13
        _talvino_read talvino-read "" talvino-read
        printf "%s\n" "${COMPREPLY[@]}"' _ "$root/packaging/completion/talvino-read" | sort -u
}

compare() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        echo "options_test: $what differs from --help:" >&2
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
        faults=$((faults + 1))
    fi
}

readHelp=$(helpOptions "$read")
simHelp=$(helpOptions "$sim")
# A help text with fewer options than this was not parsed: the comparison would prove nothing.
[ "$(wc -l <<<"$readHelp")" -ge 8 ] || { echo "options_test: too few options in --help" >&2; exit 1; }
[ "$(wc -l <<<"$simHelp")" -ge 15 ] || { echo "options_test: too few options in --help" >&2; exit 1; }
compare "talvino-read.1" "$readHelp" "$(manOptions "$man/talvino-read.1")"
compare "talvino-sim.1" "$simHelp" "$(manOptions "$man/talvino-sim.1")"
compare "the bash completion of talvino-read" "$readHelp" "$(completionOptions)"
# The window program takes no command line: its page lists no option.
if grep -q '^\.SH OPTIONS' "$man/LectureInfoTalvino.1" || grep -q '\\-\\-' "$man/LectureInfoTalvino.1"; then
    echo "options_test: LectureInfoTalvino.1 lists options the program does not take" >&2
    faults=$((faults + 1))
fi

[ "$faults" -eq 0 ] || exit 1
echo "options_test: --help, manual pages and completion agree"
