#!/usr/bin/env bash
# What the Windows .exe carries, read from the file itself: it needs no DLL but the
# system's own (the compiler's run-time libraries are linked in), and its resources hold
# the icon in every size from 16 to 256 px, the version information, and the manifest
# (common controls 6, per-monitor dpi awareness, no elevation).
set -u
source "$(dirname "$0")/../e2e/lib.sh" # check, equals, e2e_finish
if [ ! -f "${MORVANE_WINDOWS_EXE:-}" ]; then
    echo "SKIP: no Windows build of the program (MORVANE_WINDOWS_EXE=${MORVANE_WINDOWS_EXE:-})"
    exit 77
fi
windres=x86_64-w64-mingw32-windres
if ! command -v objdump > /dev/null || ! command -v "$windres" > /dev/null; then
    echo "SKIP: objdump or $windres is missing"
    exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The DLLs a Windows 7 or later system has in its own folder, which the program may use.
system_dlls="ADVAPI32.dll COMCTL32.dll GDI32.dll KERNEL32.dll msvcrt.dll SHELL32.dll USER32.dll UxTheme.dll WININET.dll"
imports=$(objdump -p "$MORVANE_WINDOWS_EXE" | awk '/DLL Name:/ { print $3 }')
only_system_dlls() {
    local dll ok=0
    for dll in $imports; do
        if ! grep -qiw -- "$dll" <<< "$system_dlls"; then
            echo "  not a system DLL: $dll" >&2
            ok=1
        fi
    done
    return $ok
}
check "it imports something" test -n "$imports"
check "it needs no DLL but the system's own" only_system_dlls

"$windres" -J coff -i "$MORVANE_WINDOWS_EXE" -O rc -o "$WORK/resources.rc"
rc="$WORK/resources.rc"
# The icon group's entries: width and height as octal escapes; 256 px is written as 0.
sizes=$(perl -ne '$group = 1 if /RT_GROUP_ICON/; $group = 0 if /^END/;
        print(($1 eq "000" ? 256 : oct($1)), "\n") if $group && /"\\(\d{3})\\\d{3}/' "$rc" |
    sort -n | tr '\n' ' ')
check "the icon in 16 to 256 px" equals "$sizes" "16 24 32 48 64 128 256 "
check "the version" grep -q "VALUE \"FileVersion\", \"${MORVANE_VERSION:?}\"" "$rc"
product=$(printf 'Morvane视频地址解析器' | iconv -f UTF-8 -t UTF-16BE | od -An -tx2 --endian=big |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
# The rc text writes a wide string's characters as themselves or as \xHHHH.
product_in_rc=$(sed -n 's/.*VALUE "ProductName", L"\(.*\)"/\1/p' "$rc" |
    perl -ne 'chomp; my @codes; while (/\G(?:\\x([0-9a-f]{4})|(.))/gc) {
        push @codes, defined $1 ? $1 : sprintf("%04x", ord($2)) } print join(" ", @codes)')
check "the product's name" equals "$product_in_rc" "$product"
check "the manifest asks for common controls 6" \
    grep -q 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' "$rc"
check "the manifest declares per-monitor dpi awareness" grep -q 'PerMonitorV2' "$rc"
check "the manifest asks for no elevation" grep -q 'level=""asInvoker""' "$rc"
e2e_finish
