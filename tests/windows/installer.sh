#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own, with no display: built
# from the real program with makensis, installed silently (/S) for the user, its files,
# Start-menu shortcut and uninstall entry checked; a dump file of the user's put beside
# the program; an update installed over it; then uninstalled silently the way the
# system's list of programs does it (its QuietUninstallString), and checked that what it
# installed is gone and the dump is still there, byte for byte. A second round without
# any file of the user's checks that the folder itself goes too.
#
# Needs (CTest sets them): MORVANE_WINDOWS_EXE (the cross-built program), MORVANE_VERSION
# (the project's version), MORVANE_TEST_WORK (a folder for the prefix and the installer).

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE_PREFIX_SCRIPT=$here/scripts/wine-prefix.sh
NSI=$here/packaging/windows/installer.nsi
PRODUCT="Morvane视频地址解析器"
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\morvane-resolver'

if [ ! -f "${MORVANE_WINDOWS_EXE:-}" ]; then
    echo "SKIP: no Windows build of the program (MORVANE_WINDOWS_EXE=${MORVANE_WINDOWS_EXE:-})"
    exit 77
fi
for tool in makensis /usr/lib/wine/wine64; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
: "${MORVANE_VERSION:?MORVANE_VERSION is not set}"

mkdir -p "${MORVANE_TEST_WORK:?MORVANE_TEST_WORK is not set}"
WORK=$(mktemp -d "$MORVANE_TEST_WORK/installer.XXXXXX")
PREFIX=$WORK/prefix

cleanup() {
    # Only this prefix's processes: its own wineserver ends them.
    [ -d "$PREFIX" ] && WINEPREFIX=$PREFIX /usr/lib/wine/wineserver -k 2> /dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
# Nothing of this test may show on a screen.
unset DISPLAY WAYLAND_DISPLAY

in_wine() { "$WINE_PREFIX_SCRIPT" run "$PREFIX" "$@"; }
# Waits until every process of the prefix has ended (an uninstaller goes on running from a
# copy of itself after the one started has returned).
wine_idle() { env WINEPREFIX="$PREFIX" /usr/lib/wine/wineserver -w; }
# A folder of the prefix's user as the program's system names it, and as a path here.
windows_folder() { in_wine cmd.exe /c echo "%$1%" | tr -d '\r'; }
unix_path() { in_wine winepath.exe -u "$1" | tr -d '\r'; }
# reg.exe writes in the console's code page, 936 here.
reg_query() { in_wine reg.exe query "$@" 2> /dev/null | iconv -f GBK -t UTF-8 | tr -d '\r'; }
# The data of value $1 in the output of reg query.
reg_value() { sed -n "s/^ *$1 \{4\}REG_[A-Z_]* \{4\}//p"; }
key_absent() { ! in_wine reg.exe query "$1" > /dev/null 2>&1; }
is_shell_link() {
    # The header of every .lnk: its size (76) and the shell link class id.
    [ "$(head -c 20 "$1" | od -An -tx1 | tr -d ' \n')" = 4c0000000114020000000000c000000000000046 ]
}
# The file $1 names the target $2: as a narrow path (LinkInfo) or a UTF-16 one.
link_names() {
    grep -aqF "$2" "$1" || grep -aqF "$(printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE)" "$1"
}

"$WINE_PREFIX_SCRIPT" init "$PREFIX" > "$WORK/prefix.log" 2>&1
check "a fresh Wine prefix is made" test -f "$PREFIX/system.reg"

SETUP=$WORK/morvane-resolver-$MORVANE_VERSION-setup.exe
makensis -V2 -DVERSION="$MORVANE_VERSION" -DEXE="$MORVANE_WINDOWS_EXE" -DOUTFILE="$SETUP" \
    "$NSI" > "$WORK/makensis.log" 2>&1
check "makensis builds the installer" test -s "$SETUP"
# Wine has no UAC: only the installer's manifest shows that it asks for no rights.
check "the installer asks for no administrator rights" \
    grep -aq 'requestedExecutionLevel level="asInvoker"' "$SETUP"

APPDATA_DIR=$(unix_path "$(windows_folder APPDATA)")
WINDOWS_DIR="$(windows_folder LOCALAPPDATA)\Programs\morvane-resolver"
INSTALL_DIR=$(unix_path "$WINDOWS_DIR")
SHORTCUT="$APPDATA_DIR/Microsoft/Windows/Start Menu/Programs/$PRODUCT.lnk"
check "the user's folders are found" test -d "$APPDATA_DIR"

# The dump file a click writes beside the program: title and description, ".txt".
DUMP_NAME="视频标题视频描述.txt"
DUMP_BYTES=$'\xca\xd3\xc6\xb5\xb1\xea\xcc\xe2\xca\xd3\xc6\xb5\xc3\xe8\xca\xf6\r\n1.5MB\r\nhttp://m/1.flv\r\n'

for round in with_dump without_user_files; do
    echo "-- $round"
    started=$(now_us)
    in_wine "$SETUP" /S > "$WORK/install.log" 2>&1
    status=$?
    echo "silent install: exit $status, $((($(now_us) - started) / 1000)) ms"
    check "$round: the silent install succeeds" equals "$status" 0
    check "$round: the program is installed unchanged" \
        cmp -s "$MORVANE_WINDOWS_EXE" "$INSTALL_DIR/morvane-resolver.exe"
    check "$round: the uninstaller is beside it" test -s "$INSTALL_DIR/uninstall.exe"
    check "$round: the Start-menu shortcut is a shell link" is_shell_link "$SHORTCUT"
    check "$round: the shortcut starts the installed program" \
        link_names "$SHORTCUT" 'Programs\morvane-resolver\morvane-resolver.exe'

    entry=$(reg_query "$UNINSTALL_KEY")
    exe_size=$(stat -c %s "$INSTALL_DIR/morvane-resolver.exe")
    uninstaller_size=$(stat -c %s "$INSTALL_DIR/uninstall.exe")
    while IFS='|' read -r name expected; do
        check "$round: uninstall entry $name" equals "$(reg_value "$name" <<< "$entry")" "$expected"
    done << ROWS
DisplayName|$PRODUCT
DisplayVersion|$MORVANE_VERSION
Publisher|Palvero
DisplayIcon|"$WINDOWS_DIR\\morvane-resolver.exe",0
InstallLocation|$WINDOWS_DIR
UninstallString|"$WINDOWS_DIR\\uninstall.exe"
QuietUninstallString|"$WINDOWS_DIR\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
ROWS
    # In KiB, each file rounded down.
    expected_size=$(printf '0x%x' $((exe_size / 1024 + uninstaller_size / 1024)))
    check "$round: uninstall entry EstimatedSize" \
        equals "$(reg_value EstimatedSize <<< "$entry")" "$expected_size"

    if [ "$round" = with_dump ]; then
        printf '%s' "$DUMP_BYTES" > "$INSTALL_DIR/$DUMP_NAME"
        # An update over this copy: another program file, another version.
        cp "$MORVANE_WINDOWS_EXE" "$WORK/update.exe"
        printf 'update' >> "$WORK/update.exe"
        makensis -V2 -DVERSION=99.0.0 -DEXE="$WORK/update.exe" \
            -DOUTFILE="$WORK/update-99.0.0-setup.exe" "$NSI" > "$WORK/makensis-update.log" 2>&1
        in_wine "$WORK/update-99.0.0-setup.exe" /S > "$WORK/update.log" 2>&1
        status=$?
        check "$round: the silent update succeeds" equals "$status" 0
        check "$round: the update replaces the program" \
            cmp -s "$WORK/update.exe" "$INSTALL_DIR/morvane-resolver.exe"
        check "$round: the update's version is in the entry" \
            equals "$(reg_query "$UNINSTALL_KEY" | reg_value DisplayVersion)" 99.0.0
        check "$round: the update keeps the dump" test -f "$INSTALL_DIR/$DUMP_NAME"
    fi

    # As the system's list of programs runs it.
    quiet=$(reg_value QuietUninstallString <<< "$entry")
    uninstaller=${quiet%\" /S}
    uninstaller=${uninstaller#\"}
    started=$(now_us)
    in_wine "$uninstaller" /S > "$WORK/uninstall.log" 2>&1
    status=$?
    wine_idle
    echo "silent uninstall: exit $status, $((($(now_us) - started) / 1000)) ms until the prefix was idle"
    check "$round: the silent uninstall succeeds" equals "$status" 0
    check "$round: the program is removed" test ! -e "$INSTALL_DIR/morvane-resolver.exe"
    check "$round: the uninstaller is removed" test ! -e "$INSTALL_DIR/uninstall.exe"
    check "$round: the shortcut is removed" test ! -e "$SHORTCUT"
    check "$round: the uninstall entry is removed" key_absent "$UNINSTALL_KEY"
    if [ "$round" = with_dump ]; then
        check "$round: the user's dump is kept, byte for byte" \
            equals "$(od -An -tx1 "$INSTALL_DIR/$DUMP_NAME" 2> /dev/null)" \
            "$(printf '%s' "$DUMP_BYTES" | od -An -tx1)"
        check "$round: nothing but the dump is left" \
            equals "$(ls -A "$INSTALL_DIR")" "$DUMP_NAME"
        rm -f "$INSTALL_DIR/$DUMP_NAME"
        rmdir "$INSTALL_DIR"
    else
        check "$round: the emptied folder is removed" test ! -e "$INSTALL_DIR"
    fi
done

e2e_finish
