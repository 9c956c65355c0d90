#!/usr/bin/env bash
# A Wine prefix for running the Windows program on this machine: the tests use it, and so
# can a user who wants to try the program without Windows.
#
#   scripts/wine-prefix.sh init PREFIX
#       Makes the prefix (only what is missing; running it again changes nothing), with:
#       - the fonts the system faces fall back to for Chinese: Wine's own faces have no CJK
#         glyphs, so every Chinese text of the window shows as boxes unless the system faces
#         link to a face that has them (WenQuanYi Micro Hei, fonts-wqy-microhei);
#       - Wine's own faces, which the 64-bit loader does not find by itself;
#       - no Mono or Gecko installer asking to be run (the program needs neither), and
#         nothing written into the host's desktop menus from the prefix's shortcuts.
#   scripts/wine-prefix.sh proxy PREFIX HOST:PORT   the user's proxy on (as the system's
#                                                   Internet settings hold it)
#   scripts/wine-prefix.sh proxy PREFIX off         the user's proxy off, its server cleared
#   scripts/wine-prefix.sh run PREFIX PROGRAM [ARG...]
#       Runs a Windows program in the prefix with the environment below, after writing
#       the font links again if Wine has replaced them (it does when it last ran under
#       another code page).
#   scripts/wine-prefix.sh env PREFIX
#       Prints that environment as shell assignments (eval "$(... env PREFIX)").
#
# The environment: WINEPREFIX, WINEDEBUG=-all, the 64-bit loader, and LC_ALL=zh_CN.UTF-8 so
# that Wine's ANSI code page is 936 (GBK), the one the program's users have. When this
# machine has no zh_CN.UTF-8 locale, init compiles one into PREFIX/locale (localedef, no
# root needed) and the environment points LOCPATH there: Wine takes the code page from the
# locale's name alone, but without the locale itself its Unix side is ASCII and every file
# name with Chinese in it fails to open. Proxy variables of the shell (http_proxy and the
# like) are removed: Wine's WinINet would use them when the registry names no proxy, and
# the registry alone should decide.
set -euo pipefail

# The 64-bit loader: Debian does not put it on PATH.
wine=${MORVANE_WINE:-/usr/lib/wine/wine64}
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
wqy_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
wqy_link="wqy-microhei.ttc,WenQuanYi Micro Hei"
# The faces Windows programs and their dialogs draw with, by default or by name.
linked_faces=(
    "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"
    "SimSun" "NSimSun" "MS UI Gothic" "Lucida Sans Unicode" "Arial" "Courier New"
    "Times New Roman"
)
internet_settings='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings'

usage() {
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

die() {
    echo "wine-prefix: $*" >&2
    exit 1
}

absolute() {
    mkdir -p "$1"
    (cd "$1" && pwd)
}

# True when glibc knows zh_CN.UTF-8 without help.
system_has_locale() {
    locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\{0,1\}8'
}

# The environment for every Wine process started here (assignments, one per line).
environment() {
    local prefix=$1
    echo "WINEPREFIX=$prefix"
    echo "WINEDEBUG=-all"
    echo "WINELOADER=$wine"
    # No Mono or Gecko prompts; and no menu entries or file types of the host's desktop
    # made from the prefix's shortcuts (winemenubuilder).
    echo "WINEDLLOVERRIDES=mscoree=;mshtml=;winemenubuilder.exe=d"
    echo "LC_ALL=zh_CN.UTF-8"
    if ! system_has_locale; then
        echo "LOCPATH=$prefix/locale"
    fi
}

in_prefix() {
    local prefix=$1
    shift
    local assignments=()
    mapfile -t assignments < <(environment "$prefix")
    env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u no_proxy -u NO_PROXY \
        -u ftp_proxy -u all_proxy -u ALL_PROXY "${assignments[@]}" "$@"
}

# A .reg file holds REG_MULTI_SZ values as hex(7): UTF-16LE strings, each ended by a zero
# character, and one more zero character at the end.
multi_sz_hex() {
    local text
    text=$(printf '%s\0' "$@" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ' ')
    text="${text# }"
    text="${text% }"
    echo "hex(7):${text// /,},00,00"
}

fontlink_reg() {
    local face
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    for face in "${linked_faces[@]}"; do
        printf '"%s"=%s\r\n' "$face" "$(multi_sz_hex "$wqy_link")"
    done
    printf '\r\n'
}

# Version 5 files are read as UTF-16 only with a byte-order mark; without one, Wine's
# regedit takes hex(7) data for narrow text and widens every byte.
fontlink_file() {
    printf '\xff\xfe'
    fontlink_reg | iconv -f UTF-8 -t UTF-16LE
}

# True when every linked face still names WenQuanYi Micro Hei in the saved registry.
faces_linked() {
    local prefix=$1 face lines
    lines=$(awk '/^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\FontLink\\\\SystemLink\]/ {f = 1; next}
                 /^\[/ {f = 0} f' "$prefix/system.reg")
    for face in "${linked_faces[@]}"; do
        grep -qF "\"$face\"=str(7):\"$wqy_link" <<<"$lines" || return 1
    done
}

# Wine rewrites the links of Tahoma, Microsoft Sans Serif and Lucida Sans Unicode with its
# own list (Windows' CJK fonts, absent here) whenever it starts under another code page
# than the last time; so the links are checked, and written again, before each start.
link_faces() {
    local prefix=$1
    faces_linked "$prefix" && return 0
    local reg
    reg=$(mktemp "$prefix/fontlink.XXXXXX.reg")
    fontlink_file >"$reg"
    in_prefix "$prefix" "$wine" regedit.exe /S "$(in_prefix "$prefix" "$wine" winepath.exe -w "$reg" 2>/dev/null)"
    rm -f "$reg"
    # The registry is saved to its files when the last Wine process has ended.
    in_prefix "$prefix" "$(dirname "$wine")/wineserver" -w || true
    faces_linked "$prefix" || die "the font links did not reach $prefix/system.reg"
}

init() {
    local prefix
    prefix=$(absolute "$1")
    [[ -n $wine && -x $wine ]] || die "no Wine loader found (install wine64)"
    [[ -f $wqy_font ]] || die "$wqy_font is missing (install fonts-wqy-microhei)"

    if ! system_has_locale && [[ ! -f $prefix/locale/zh_CN.UTF-8/LC_CTYPE ]]; then
        mkdir -p "$prefix/locale"
        # localedef warns about the locale source on some systems and still writes it.
        localedef -i zh_CN -f UTF-8 "$prefix/locale/zh_CN.UTF-8" >/dev/null 2>&1 || true
        [[ -f $prefix/locale/zh_CN.UTF-8/LC_CTYPE ]] ||
            die "could not compile the zh_CN.UTF-8 locale into $prefix/locale (it needs the locale sources of the Debian package locales)"
    fi

    if [[ ! -f $prefix/system.reg ]]; then
        echo "wine-prefix: creating $prefix" >&2
        in_prefix "$prefix" "$wine" wineboot.exe -i >/dev/null 2>&1 || true
        in_prefix "$prefix" "$(dirname "$wine")/wineserver" -w || true
        [[ -f $prefix/system.reg ]] || die "wineboot made no prefix in $prefix"
    fi

    # Wine's own faces (Tahoma, and Marlett, whose glyphs are the caption buttons): the
    # 64-bit loader started directly does not look in Wine's font folder.
    local font
    for font in /usr/share/wine/fonts/*.ttf; do
        [[ -e $font && ! -e $prefix/drive_c/windows/Fonts/${font##*/} ]] &&
            ln -s "$font" "$prefix/drive_c/windows/Fonts/"
    done

    link_faces "$prefix"
}

proxy() {
    local prefix=$1 server=$2
    [[ -f $prefix/system.reg ]] || die "$prefix is no Wine prefix (run: $0 init $prefix)"
    prefix=$(absolute "$prefix")
    if [[ $server == off ]]; then
        in_prefix "$prefix" "$wine" reg.exe add "$internet_settings" /v ProxyEnable \
            /t REG_DWORD /d 0 /f >/dev/null
        # Deleting a value that is not there fails; that is the state wanted.
        in_prefix "$prefix" "$wine" reg.exe delete "$internet_settings" /v ProxyServer \
            /f >/dev/null 2>&1 || true
    else
        [[ $server =~ ^[A-Za-z0-9._-]+:[0-9]{1,5}$ ]] ||
            die "proxy server must be HOST:PORT or off, not '$server'"
        in_prefix "$prefix" "$wine" reg.exe add "$internet_settings" /v ProxyServer \
            /t REG_SZ /d "$server" /f >/dev/null
        in_prefix "$prefix" "$wine" reg.exe add "$internet_settings" /v ProxyEnable \
            /t REG_DWORD /d 1 /f >/dev/null
    fi
    in_prefix "$prefix" "$(dirname "$wine")/wineserver" -w || true
}

(($# >= 2)) || usage
command=$1
prefix=$2
shift 2
case $command in
init)
    (($# == 0)) || usage
    init "$prefix"
    ;;
proxy)
    (($# == 1)) || usage
    proxy "$prefix" "$1"
    ;;
run)
    (($# >= 1)) || usage
    [[ -f $prefix/system.reg ]] || die "$prefix is no Wine prefix (run: $0 init $prefix)"
    prefix=$(absolute "$prefix")
    link_faces "$prefix"
    in_prefix "$prefix" "$wine" "$@"
    ;;
env)
    (($# == 0)) || usage
    environment "$(absolute "$prefix")" | sed "s/'/'\\\\''/g; s/=\(.*\)/='\1'/; s/^/export /"
    ;;
*)
    usage
    ;;
esac
