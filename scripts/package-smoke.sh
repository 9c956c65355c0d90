#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 chroot with
# `apt-get install ./PACKAGE.deb`, as a user would, then starts the installed program as
# an unprivileged user under Xvfb against the stand-in site: the window must be mapped,
# and a fetch of the example address must fill the list.
#
#   scripts/package-smoke.sh [PACKAGE.deb]      (builds the package when none is given)
#   scripts/package-smoke.sh --prepare          (only makes the cached chroot)
#
# Needs root (debootstrap, chroot, mounts). The minimal chroot is made once with
# debootstrap and kept as a tarball in $MORVANE_CHROOT_CACHE (default
# /var/cache/morvane-resolver); every run unpacks a fresh copy of it, so nothing installed
# by an earlier run is there. Downloaded packages are kept beside it for the next run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${MORVANE_CHROOT_CACHE:-/var/cache/morvane-resolver}
mirror=${MORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
tarball=$cache/bookworm-minbase.tar
# Only what the check itself uses: the X server and tools to look at its windows.
# The program's own dependencies come from the package's Depends.
check_tools=xvfb,xauth,x11-utils,xdotool

if [ "$(id -u)" -ne 0 ]; then
    echo "package-smoke.sh needs root (debootstrap, chroot and mounts)." >&2
    exit 1
fi

"$here/scripts/install-packages.sh" debootstrap imagemagick

prepare_chroot() {
    [ -s "$tarball" ] && return 0
    mkdir -p "$cache"
    local fresh
    fresh=$(mktemp -d "$cache/debootstrap.XXXXXX")
    echo "Making the cached Debian 12 chroot (once): $tarball"
    debootstrap --variant=minbase --include="$check_tools" bookworm "$fresh" "$mirror" \
        > "$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf "$fresh"; exit 1; }
    rm -rf "$fresh"/var/cache/apt/archives/*.deb "$fresh"/var/lib/apt/lists/*
    chmod 755 "$fresh" # the chroot's /, open to its users like any /
    tar -C "$fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf "$fresh"
}

prepare_chroot
[ "${1:-}" = --prepare ] && exit 0

deb=${1:-}
if [ -z "$deb" ]; then
    deb=$("$here/scripts/package.sh" | tail -n1)
fi
deb=$(readlink -f "$deb")
site_binary=${MORVANE_SITE:-$(dirname "$deb")/tools/morvane-standin-site}
[ -x "$site_binary" ] || { echo "no stand-in site at $site_binary (set MORVANE_SITE)" >&2; exit 1; }

root=$(mktemp -d /var/tmp/morvane-smoke.XXXXXX)
mounted=()
pids=()
cleanup() {
    set +e # every step runs, whatever the one before it gave
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}"; done
    # Never remove through a mount that is still there (the package cache is one).
    if grep -q " $root/" /proc/mounts; then
        echo "still mounted below $root; left in place" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
mount_in() { # mount_in TARGET mount-arguments...
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

tar -xf "$tarball" -C "$root"
chmod 755 "$root" # mktemp made it private: the chroot's / must be open to its users
mount_in /proc -t proc proc
mount_in /dev --bind /dev
mkdir -p "$cache/archives/partial"
mount_in /var/cache/apt/archives --bind "$cache/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/opt/smoke"
cp "$deb" "$root/opt/smoke/"
cp "$site_binary" "$root/opt/smoke/morvane-standin-site"
cp -r "$here/tools/standin" "$root/opt/smoke/standin"
chmod -R a+rX "$root/opt/smoke"

echo "== apt-get install ./$(basename "$deb") in a fresh Debian 12 chroot"
started=$(date +%s)
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q "./opt/smoke/$(basename "$deb")" > "$root/opt/smoke/apt.log" 2>&1 ||
    { tail -n 30 "$root/opt/smoke/apt.log"; echo "FAIL: the package did not install"; exit 1; }
grep -E "^(Setting up morvane-resolver|[0-9]+ upgraded)" "$root/opt/smoke/apt.log"
echo "installed in $(($(date +%s) - started)) s"

# check, equals and e2e_finish: the end-to-end checks' helpers.
source "$here/tests/e2e/lib.sh"

chroot "$root" useradd -m -s /bin/bash smoke
as_user() { chroot --userspec=smoke:smoke "$root" env -i HOME=/home/smoke LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "$@"; }
# In the background, so that the process id kept is the program's own: exec keeps it.
as_user_exec() { exec chroot --userspec=smoke:smoke "$root" env -i HOME=/home/smoke \
    LANG=C.UTF-8 PATH=/usr/bin:/bin "$@"; }

check "the program is installed in PATH" chroot "$root" test -x /usr/bin/morvane-resolver
check "a font with Chinese glyphs came with it" test -n "$(as_user fc-list :lang=zh family)"
check "the program runs as an ordinary user" \
    bash -c '[[ $1 =~ ^[1-9][0-9]*$ ]]' _ "$(as_user id -u)"

# The X server writes its screen to a file too, which is read from outside the chroot.
mkdir -p "$root/home/smoke/fb"
chroot "$root" chown smoke:smoke /home/smoke/fb
as_user_exec sh -c 'exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -fbdir /home/smoke/fb \
    3> /home/smoke/display 2> /home/smoke/xvfb.log' > /dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$root/home/smoke/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$root/home/smoke/display")"

as_user_exec /opt/smoke/morvane-standin-site --root /opt/smoke/standin \
    --port-file /home/smoke/site.port --log /home/smoke/site.log > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$root/home/smoke/site.port" ] && break; sleep 0.05; done
proxy=http://127.0.0.1:$(cat "$root/home/smoke/site.port")

started=$(date +%s%N)
as_user_exec env DISPLAY="$display" http_proxy="$proxy" morvane-resolver > "$root/home/smoke/app.log" 2>&1 &
pids+=($!)
window=$(as_user env DISPLAY="$display" timeout 30 xdotool search --sync --onlyvisible \
    --name 'Morvane视频地址解析器' 2>/dev/null | head -n1)
check "the installed program maps its window" test -n "$window"
if [ -z "$window" ]; then
    cat "$root/home/smoke/app.log"
    exit 1
fi
echo "window mapped $((($(date +%s%N) - started) / 1000000)) ms after the start"
as_user env DISPLAY="$display" xwininfo -id "$window" | grep -E "Width|Height"
check "the start-up check asked the stand-in site" \
    grep -q "^GET http://www.msftconnecttest.com/connecttest.txt " "$root/home/smoke/site.log"

# Red pixels on the screen: the list's rows are the only red text of the window.
red_pixels() {
    convert "xwd:$root/home/smoke/fb/Xvfb_screen0" -alpha off -fuzz 25% \
        -fill black +opaque red -fill white -opaque red -format '%[fx:round(mean*w*h)]' info:
}
before=$(red_pixels)
check "the list is empty at first" test "$before" -eq 0

as_user env DISPLAY="$display" xdotool windowfocus --sync "$window" key Return
after=0
for _ in $(seq 100); do
    after=$(red_pixels)
    [ "$after" -gt 0 ] && break
    sleep 0.1
done
check "the example page was fetched" \
    grep -q "^GET http://v.morvane.test/v/38/38534.shtml " "$root/home/smoke/site.log"
check "the fetch lists rows (red pixels: $before before, $after after)" test "$after" -gt 0
# A message box instead (its error icon is red too) would be a second window.
check "no message box came up" equals "$(as_user env DISPLAY="$display" \
    xdotool search --onlyvisible --class morvane-resolver 2>/dev/null)" "$window"
convert "xwd:$root/home/smoke/fb/Xvfb_screen0" "${MORVANE_SMOKE_SCREENSHOT:-/dev/null}" 2>/dev/null || true

e2e_finish
