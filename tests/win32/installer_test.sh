#!/usr/bin/env bash
# The Windows installer under Wine: made by CPack (NSIS) from the build tree, installed
# silently, the installed program started and ended, then uninstalled silently.
#   installer_test.sh BUILD_DIR WINE_RUN PREFIX START_TEST.exe
# START_TEST runs the window program named by TALVINO_WINDOW_PROGRAM until its main window
# shows, and ends it by its quit button. Exit 77 (skipped) without makensis.
set -euo pipefail
build=$1
wineRun=$2
prefix=$3
startTest=$4

if ! command -v makensis >/dev/null 2>&1; then
    echo "installer_test: no makensis: install nsis with scripts/setup.sh"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
installer=$(find "$work" -maxdepth 1 -name 'LectureInfoTalvino-*-win64.exe')
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"

# Installed for all users: under the 64-bit Program Files, with the Start-menu entry.
installDir="$prefix/drive_c/Program Files/LectureInfoTalvino"
startMenu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/LectureInfoTalvino"
fail() {
    echo "installer_test: $*"
    exit 1
}
"$wineRun" "$prefix" "$installer" /S
[ -f "$installDir/LectureInfoTalvino.exe" ] || fail "no program in $installDir"
[ -f "$installDir/talvino-read.exe" ] || fail "no talvino-read in $installDir"
version=$("$wineRun" "$prefix" 'C:\Program Files\LectureInfoTalvino\talvino-read.exe' --version) \
    || fail "the installed talvino-read does not run"
[[ $version == "talvino-read "* ]] || fail "the installed talvino-read says '$version'"
[ -f "$installDir/Uninstall.exe" ] || fail "no uninstaller in $installDir"
[ -f "$startMenu/LectureInfoTalvino.lnk" ] || fail "no Start-menu entry in $startMenu"

TALVINO_WINDOW_PROGRAM='C:\Program Files\LectureInfoTalvino\LectureInfoTalvino.exe' \
    "$wineRun" "$prefix" "$startTest" --gtest_filter='WindowProgramStart.*' \
    || fail "the installed program did not start and end as it should"

# The installer's keys: the vendor's, with the program's under it.
vendorKey='HKLM\Software\LectureInfoTalvino team'
hasKey() {
    "$wineRun" "$prefix" reg query "$1" >/dev/null 2>&1
}
hasKey "$vendorKey\LectureInfoTalvino" || fail "no key of the installer in $vendorKey"

# The uninstaller copies itself away and returns at once; the copy removes the files, then the
# keys.
"$wineRun" "$prefix" 'C:\Program Files\LectureInfoTalvino\Uninstall.exe' /S
for _ in $(seq 100); do
    [ -e "$installDir/LectureInfoTalvino.exe" ] || [ -e "$startMenu/LectureInfoTalvino.lnk" ] \
        || hasKey "$vendorKey" || break
    sleep 0.2
done
! hasKey "$vendorKey" || fail "the uninstaller left $vendorKey in the registry"
[ ! -e "$installDir/LectureInfoTalvino.exe" ] || fail "the program is still installed"
[ ! -e "$installDir/talvino-read.exe" ] || fail "talvino-read is still installed"
[ ! -e "$startMenu/LectureInfoTalvino.lnk" ] || fail "the Start-menu entry is still there"
echo "installed, started, ended and uninstalled"
