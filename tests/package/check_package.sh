#!/usr/bin/env bash
# Builds the Debian package from this build tree (cpack into a temporary folder) and
# checks what a user gets: its control fields, a Depends that covers every library the
# program loads plus a CJK font, the files it installs, and the verdicts of lintian,
# desktop-file-validate and appstreamcli on them.
#
# Needs: MORVANE_BUILD (the build tree) and MORVANE_VERSION in the environment.
# check, equals and e2e_finish come from the end-to-end checks' helpers.
source "$(dirname "$0")/../e2e/lib.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! cpack --config "$MORVANE_BUILD/CPackConfig.cmake" -G DEB -B "$WORK/out" > "$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"
    echo "FAIL: cpack made no package"
    exit 1
fi
deb=$WORK/out/morvane-resolver_${MORVANE_VERSION}_amd64.deb
check "the package is named morvane-resolver_VERSION_amd64.deb" test -s "$deb"
[ -s "$deb" ] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" equals "$(field Package)" morvane-resolver
check "version" equals "$(field Version)" "$MORVANE_VERSION"
check "architecture" equals "$(field Architecture)" amd64
check "maintainer has a name and an address" \
    bash -c '[[ $1 =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]' _ "$(field Maintainer)"

depends=$(field Depends)
echo "Depends: $depends"
check "a CJK font is required, in the order of preference" \
    grep -qF "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei" <<< "$depends"
# The toolkit's Wayland platform, so that a Wayland session without an X display gets the
# same window on every machine.
check "the toolkit's Wayland platform is required" grep -qE "(^|, )qt6-wayland(,|$| )" <<< "$depends"

# Every shared library the unpacked program links directly must come from a package
# that Depends names, so installing the package brings all of them (theirs in turn
# come with those packages).
dpkg-deb -x "$deb" "$WORK/root"
program=$WORK/root/usr/bin/morvane-resolver
check "the program is installed executable" test -x "$program"
check "the program is stripped" bash -c '! file -b "$1" | grep -q "not stripped"' _ "$program"
depended=$(tr ',' '\n' <<< "$depends" | tr '|' '\n' | sed 's/(.*)//; s/ //g' | grep .)
needed=$(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
libraries=$(ldd "$program" | awk -v needed=" $(echo $needed) " \
    'index(needed, " " $1 " ") && $3 ~ /^\// {print $3}')
check "the program's libraries are found" bash -c '! ldd "$1" | grep -q "not found"' _ "$program"
check "every library it links was found" \
    equals "$(wc -w <<< "$libraries")" "$(wc -w <<< "$needed")"
for library in $libraries; do
    real=$(readlink -f "$library")
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$real" 2>/dev/null || dpkg -S "${real#/usr}" 2>/dev/null)
    owner=${owner%%:*}
    # The package itself or a name it provides (libboost-regex1.74.0 provides the
    # libboost-regex1.74.0-icu72 that its shared-library file names).
    names=$( (echo "$owner"; dpkg-query -W -f='${Provides}' "$owner" 2>/dev/null | tr ',' '\n') |
        sed 's/(.*)//; s/ //g' | grep .)
    check "$(basename "$library") comes from a package in Depends (${owner:-none})" \
        grep -qxF -f <(echo "${names:-no owner}") <<< "$depended"
done

check "desktop entry installed" test -s "$WORK/root/usr/share/applications/morvane-resolver.desktop"
check "desktop-file-validate accepts it" \
    desktop-file-validate "$WORK/root/usr/share/applications/morvane-resolver.desktop"
icon_name=$(sed -n 's/^Icon=//p' "$WORK/root/usr/share/applications/morvane-resolver.desktop")
exec_name=$(sed -n 's/^Exec=//p' "$WORK/root/usr/share/applications/morvane-resolver.desktop")
check "the entry starts the installed program" test -x "$WORK/root/usr/bin/$exec_name"

# Each icon is a real PNG whose pixel size is the size its folder names.
icons=$(cd "$WORK/root" && find usr/share/icons/hicolor -name "$icon_name.png" | sort)
echo "icons: $icons"
check "an icon at 64x64 for the entry" grep -q "64x64/apps/$icon_name.png" <<< "$icons"
for icon in $icons; do
    size=$(cut -d/ -f5 <<< "$icon")
    check "$icon is a PNG of $size" \
        bash -c 'file -b "$1" | grep -q "^PNG image data, ${2/x/ x },"' _ "$WORK/root/$icon" "$size"
done

metainfo=$(find "$WORK/root/usr/share/metainfo" -name '*.metainfo.xml' | head -n1)
check "AppStream metainfo installed" test -n "$metainfo"
check "appstreamcli validate --no-net accepts it" appstreamcli validate --no-net "$metainfo"
check "its id names the file" grep -q "<id>$(basename "$metainfo" .metainfo.xml)</id>" "$metainfo"
check "it launches the desktop entry" \
    grep -q '<launchable type="desktop-id">morvane-resolver.desktop</launchable>' "$metainfo"
check "it references a screenshot" grep -q '<screenshot type="default">' "$metainfo"
check "its newest release is this version" \
    equals "$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1)" "<release version=\"$MORVANE_VERSION\""

manual=$WORK/root/usr/share/man/man1/morvane-resolver.1.gz
check "manual page installed, compressed" gzip -t "$manual"
check "manual page names the program" bash -c 'zcat "$1" | grep -q "^\.TH MORVANE-RESOLVER 1"' _ "$manual"
check "copyright file" test -s "$WORK/root/usr/share/doc/morvane-resolver/copyright"
check "change log, compressed" gzip -t "$WORK/root/usr/share/doc/morvane-resolver/changelog.gz"
check "everything goes below /usr" \
    bash -c '! dpkg-deb -c "$1" | awk "{print \$6}" | grep -v "^\./usr/"' _ "$deb"
check "everything is owned by root" \
    bash -c '! dpkg-deb -c "$1" | awk "{print \$2}" | grep -v "^root/root$"' _ "$deb"

# lintian leaves cache files in TMPDIR: give it the folder removed at the end.
TMPDIR=$WORK lintian "$deb" > "$WORK/lintian.log" 2>&1
cat "$WORK/lintian.log"
check "lintian reports no error" bash -c '! grep -q "^E: " "$1"' _ "$WORK/lintian.log"

e2e_finish
