#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own Wine prefix:
#   wine-run.sh PREFIX PROGRAM.exe [arguments...]   the program's exit status is this script's
#   wine-run.sh PREFIX --start                       starts a persistent Wine server for PREFIX
#   wine-run.sh PREFIX --stop                        stops it
# The tests run one program after another: with a server kept running, each run costs tens of
# milliseconds instead of seconds. Without one, every run starts (and ends) its own.
# --start makes the prefix when it is missing: a copy of TALVINO_WINE_TEMPLATE when that names a
# prefix (its files linked, not copied, but for the registry: a second or so instead of Wine's
# own set-up), else Wine's own. TALVINO_WINE_DPI sets the display's scale of the prefix (96 when
# not set: 100 %), which every program reads when it starts.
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
        template=${TALVINO_WINE_TEMPLATE:-}
        if [ ! -e "$prefix/system.reg" ] && [ -n "$template" ] && [ -e "$template/system.reg" ]; then
            rm -rf "$prefix"
            # The system's DLL folders (most of a prefix's 700 MB) are shared with the template
            # as hard links: nothing writes them once wineboot has. Every other file is the
            # prefix's own copy: Wine rewrites some in place (the registry, win.ini), and a
            # shared file would carry one prefix's change into the others. No lock of the COM
            # ports is taken over.
            cp -a --link "$template" "$prefix"
            rm -f "$prefix/sim-ports.lock"
            find "$prefix" -type f -links +1 \
                -not -path "$prefix/drive_c/windows/system32/*" \
                -not -path "$prefix/drive_c/windows/syswow64/*" \
                -not -path "$prefix/drive_c/windows/winsxs/*" \
                -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} +
        fi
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
        # Wine's own fonts, Tahoma for the dialog font among them, in the system's font folder:
        # Debian's Wine looks for them elsewhere and would measure text in a wider fallback.
        fonts="$prefix/drive_c/windows/Fonts"
        mkdir -p "$fonts"
        for font in /usr/share/wine/fonts/*.ttf; do
            if [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ]; then
                ln -s "$font" "$fonts/"
            fi
        done
        dpi=${TALVINO_WINE_DPI:-96}
        if ! grep -qi "^\"LogPixels\"=dword:$(printf %08x "$dpi")" "$prefix/user.reg" 2>/dev/null; then
            "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
                >/dev/null 2>&1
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
