#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when missing.
# Runs apt-get as root, or through sudo for a user who is not root.
set -euo pipefail

packages=(
    g++ cmake make pkg-config dpkg-dev desktop-file-utils
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra
)
# The Windows programs: the MinGW-w64 cross compiler with POSIX threads, GoogleTest's sources
# to build with it, and Wine to run the tests, with Wine's own fonts: the system's dialog font
# there is Tahoma, and text measured under Wine must have its widths, not a wider fallback's.
packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine)
# The window program under Wine needs a display for its end-to-end test (a private Xvfb), and
# the Windows installer is built by NSIS through CPack. talvino-read.exe is checked in a Wine
# console inside a terminal multiplexer, whose screen the test reads as a user would see it.
packages+=(xvfb nsis tmux)
# The rig (tests/rig): a Linux guest under QEMU on Debian's own kernel, which the rig downloads
# with apt-get itself, and a static busybox as the guest's userland.
packages+=(qemu-system-x86 busybox-static)
# The Debian package is checked by lintian and appstreamcli; the completion test loads
# bash-completion.
packages+=(lintian appstream bash-completion)
# Extra packages a caller may ask for, e.g. scripts/setup.sh clang.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
# sudo drops the environment, so the non-interactive front end is passed on the command line.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
