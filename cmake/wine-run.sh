#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own Wine prefix:
#   wine-run.sh PREFIX PROGRAM.exe [arguments...]   the program's exit status is this script's
#   wine-run.sh PREFIX --start                       starts a persistent Wine server for PREFIX
#   wine-run.sh PREFIX --stop                        stops it
# The tests run one program after another: with a server kept running, each run costs tens of
# milliseconds instead of seconds. Without one, every run starts (and ends) its own.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No window system, unless TALVINO_WINE_DISPLAY names an X display for this prefix: windows go
# to the null graphics driver (see --start), and nothing must wait for a display.
unset DISPLAY WAYLAND_DISPLAY
graphics=null
if [ -n "${TALVINO_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$TALVINO_WINE_DISPLAY
    graphics=x11
fi
# Neither the .NET run-time nor the HTML engine is needed; asking for them would prompt.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The 64-bit loader directly: the programs are 64-bit, and Debian's wine script only adds a
# hint about the 32-bit one.
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)

case "${1:-}" in
    --start)
        mkdir -p "$prefix"
        # The server first: a server that a program started ends with its last program, and a
        # second one cannot take over while it runs.
        wineserver -p >/dev/null 2>&1
        # The prefix is made, and Wine's own services started, before any test runs: services
        # started by a test would keep that test's output open, and ctest would wait for them.
        "$loader" wineboot --init >/dev/null 2>&1
        # Windows without a display: Wine's null graphics driver keeps them in memory. Without
        # it, creating a window fails for want of an X server. The driver is the prefix's: a
        # prefix for a display is another prefix. No window manager runs on a test's display:
        # Wine draws the frames and titles itself. The prefix's desktop reads these settings
        # when it starts, which a new prefix's wineboot has already done: once written, the
        # server starts again, and Wine's services with it.
        if ! grep -q "^\"Graphics\"=\"$graphics\"" "$prefix/user.reg" 2>/dev/null; then
            "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f \
                >/dev/null 2>&1
            "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
            wineserver -k >/dev/null 2>&1 || true
            wineserver -w >/dev/null 2>&1 || true
            wineserver -p >/dev/null 2>&1
            "$loader" wineboot >/dev/null 2>&1
        fi
        ;;
    --stop)
        wineserver -k >/dev/null 2>&1 || true
        # Gone for good before anything else starts one for this prefix.
        wineserver -w >/dev/null 2>&1 || true
        ;;
    *)
        exec "$loader" "$@"
        ;;
esac
