#!/usr/bin/env bash
# Builds the rig's guest in BUILD/rig: Debian's own kernel (the package linux-image-amd64 depends
# on, downloaded and unpacked here, never installed), busybox, the modules of the USB serial
# adapter and of the control channel, and our programs with the libraries they load, as an
# initramfs of two layers. The kernel, its modules and the first layer are kept between runs;
# the programs' layer is made anew each time.
#   tests/rig/guest.sh BUILD_DIR
# Exits 77, with the reason on stderr, when the guest cannot be built on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=$build/rig
cache=$out/cache
mkdir -p "$cache"

cannot() {
    echo "rig: cannot run: $*" | tee "$out/skipped" >&2
    exit 77
}

# What the guest loads, leaves first; their dependencies come from the modules themselves.
wanted_modules=(xhci-pci ftdi_sio virtio_pci virtio_console)

busybox=$(command -v busybox || true)
[ -n "$busybox" ] || cannot "busybox is missing (package busybox-static, installed by scripts/setup.sh)"
if ldd "$busybox" >/dev/null 2>&1; then
    cannot "$busybox is not the static busybox the guest needs (package busybox-static)"
fi

# The kernel package that linux-image-amd64 stands for, e.g. linux-image-6.1.0-58-amd64.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}
# Downloads and unpacks the kernel package into $kernel: the kernel and the modules the guest
# loads, in the order they load. Fails when the download does.
fetch_kernel() {
    rm -rf "$kernel" "$cache/unpack"
    mkdir -p "$cache/unpack" "$kernel/modules"
    # apt-get drops its privileges to the _apt user for the download when it can write there.
    chmod 777 "$cache/unpack"
    if ! (cd "$cache/unpack" && apt-get download -qq "$package" >/dev/null 2>&1); then
        rm -rf "$cache/unpack" "$kernel"
        return 1
    fi
    # Called as a condition, where a failing command does not end the script: each step says so.
    dpkg-deb -x "$cache/unpack"/"$package"_*.deb "$cache/unpack/tree" || return 1
    tree=$cache/unpack/tree
    cp "$tree/boot/vmlinuz-$release" "$kernel/vmlinuz" || return 1
    # Module file by module name ('-' and '_' are the same to the kernel).
    declare -A file_of=()
    while IFS= read -r ko; do
        name=$(basename "$ko" .ko)
        file_of[${name//-/_}]=$ko
    done < <(find "$tree/lib/modules/$release" -name '*.ko')
    order=()
    declare -A placed=()
    place() {
        local name=${1//-/_}
        [ -n "${placed[$name]:-}" ] && return 0
        local ko=${file_of[$name]:-}
        [ -n "$ko" ] || cannot "module $1 is not in $package"
        placed[$name]=1
        local deps
        deps=$(tr '\0' '\n' <"$ko" | sed -n 's/^depends=//p' | head -n 1)
        local dep
        for dep in ${deps//,/ }; do
            place "$dep"
        done
        cp "$ko" "$kernel/modules/$name.ko" || cannot "cannot copy $ko"
        order+=("$name")
    }
    for module in "${wanted_modules[@]}"; do
        place "$module"
    done
    printf '%s\n' "${order[@]}" >"$kernel/modules/order" || return 1
    rm -rf "$cache/unpack"
    touch "$kernel/done"
}

# The newest kernel an earlier run unpacked, if any.
kept_kernel() {
    { ls -d "$cache"/kernel-*/done 2>/dev/null || true; } | sed 's|/done$||' | sort -V | tail -n 1
}

package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    package=$(kernel_package)
fi
release=${package#linux-image-}
kernel=$cache/kernel-$release
if [ -n "$package" ] && [ ! -f "$kernel/done" ] && ! fetch_kernel; then
    echo "rig: apt-get download $package failed (no network to the Debian archive?)" >&2
fi
if [ -z "$package" ] || [ ! -f "$kernel/done" ]; then
    # A kernel unpacked by an earlier run will do.
    kernel=$(kept_kernel)
    [ -n "$kernel" ] || cannot "no kernel: apt-get cannot download linux-image-amd64's kernel and no earlier run kept one"
    release=${kernel##*/kernel-}
fi

# First layer: busybox, the modules and the directories the guest mounts on.
base=$cache/base-$release.cpio
if [ ! -f "$base" ]; then
    stage=$(mktemp -d "$cache/stage.XXXXXX")
    chmod 755 "$stage"
    mkdir -p "$stage"/{bin,proc,sys,dev,tmp,root,modules}
    cp "$busybox" "$stage/bin/busybox"
    cp "$kernel"/modules/* "$stage/modules/"
    (cd "$stage" && find . | busybox cpio -o -H newc 2>/dev/null) >"$base.part"
    mv "$base.part" "$base"
    rm -rf "$stage"
fi

# Second layer: our programs, the libraries they load, Qt's offscreen platform and a font.
programs=("$build/tests/rig/rig_tests" "$build/app/read/talvino-read")
for program in "${programs[@]}"; do
    [ -x "$program" ] || cannot "$program is not built"
done
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
mkdir -p "$stage/rig" "$stage/bin" "$stage/etc"
install -m 755 "$here/init" "$stage/init"
cp "$build/tests/rig/rig_tests" "$stage/rig/"
cp "$build/app/read/talvino-read" "$stage/bin/"
# The library directories as the host has them (/lib a link to /usr/lib on a merged /usr), so
# that the paths ldd gives and the ones Qt was built with both lead to the files.
for dir in lib lib64; do
    if [ -L "/$dir" ]; then
        mkdir -p "$stage/$(readlink "/$dir")"
        ln -s "$(readlink "/$dir")" "$stage/$dir"
    fi
done
copy() {
    local real
    real=$(readlink -f "$1")
    mkdir -p "$stage$(dirname "$real")"
    cp "$real" "$stage$real"
    if [ "$real" != "$1" ] && [ ! -e "$stage$1" ]; then
        mkdir -p "$stage$(dirname "$1")"
        ln -s "$real" "$stage$1"
    fi
}
qtgui=$(readlink -f "$(ldd "$build/tests/rig/rig_tests" | awk '$1 ~ /^libQt6Gui/ {print $3}')")
offscreen=$(dirname "$qtgui")/qt6/plugins/platforms/libqoffscreen.so
[ -f "$offscreen" ] || cannot "Qt's offscreen platform is missing ($offscreen)"
copy "$offscreen"
for binary in "${programs[@]}" "$offscreen"; do
    ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'
done | sort -u | while IFS= read -r library; do
    copy "$library"
done
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ -f "$font" ]; then
    copy "$font"
fi
if [ -d /etc/fonts ]; then
    cp -rL /etc/fonts "$stage/etc/"
fi
(cd "$stage" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out/programs.cpio"
cat "$base" "$out/programs.cpio" >"$out/initrd.part"
mv "$out/initrd.part" "$out/initrd"
rm -f "$out/programs.cpio"
ln -sfn "$kernel/vmlinuz" "$out/vmlinuz"
echo "$release" >"$out/release"
