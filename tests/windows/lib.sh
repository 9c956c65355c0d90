# shellcheck shell=bash
# Shared set-up of the end-to-end checks of the Windows program: the real .exe under Wine
# on a real X server (Xvfb, no window manager: with Wine's own frame the X window is the
# whole Win32 window rectangle), the stand-in site set as the system proxy in Wine's
# registry, the program copied into a temporary folder (its debug dumps land beside it),
# and a stand-in for the host's opener first in PATH (Wine hands ShellExecute of a web
# address to xdg-open). Each check script sources this file, calls windows_setup, then
# start_app, the helpers below and check, and ends with e2e_finish.
#
# Needs in the environment (CTest sets them): MORVANE_WINDOWS_EXE (the cross-built .exe),
# MORVANE_SITE, MORVANE_SITE_ROOT, MORVANE_WINE_PREFIX (a prefix folder the checks share,
# made on first use by scripts/wine-prefix.sh; one check at a time). MORVANE_SCREENSHOTS: a folder that keeps the
# screenshots the checks take (they are thrown away with the work folder otherwise).

# The general helpers: check, equals, poll, wait_until, process_gone, file_has_line.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

WINE=${WINE:-/usr/lib/wine/wine64}

if [ ! -f "${MORVANE_WINDOWS_EXE:-}" ]; then
    echo "SKIP: no Windows build of the program (MORVANE_WINDOWS_EXE=${MORVANE_WINDOWS_EXE:-})"
    exit 77
fi
if [ ! -x "$WINE" ]; then
    echo "SKIP: no 64-bit Wine loader at $WINE"
    exit 77
fi

export WINEPREFIX=${MORVANE_WINE_PREFIX:?MORVANE_WINE_PREFIX is not set}
# The prefix: Chinese in the system's faces, Wine's own faces, code page 936 (GBK) with a
# locale that names the host's files in UTF-8, the system proxy in the registry.
PREFIX_SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/wine-prefix.sh"
# The checks' own tools read and write UTF-8.
export LC_ALL=C.UTF-8

wine_reg() { "$PREFIX_SCRIPT" run "$WINEPREFIX" reg.exe "$@" > /dev/null 2>&1; }

# Makes the shared prefix, once, with Wine's own window frames: the X window is then the
# whole window, frame included.
prepare_prefix() {
    "$PREFIX_SCRIPT" init "$WINEPREFIX" > "$WORK/prefix.log" 2>&1 ||
        { cat "$WORK/prefix.log" >&2; return 1; }
    [ -e "$WINEPREFIX/.morvane-checks" ] && return 0
    wine_reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f
    touch "$WINEPREFIX/.morvane-checks"
}

# The system proxy: the stand-in site (HOST:PORT), or none.
set_proxy() { "$PREFIX_SCRIPT" proxy "$WINEPREFIX" "${1:-off}" > /dev/null; }

# The screen's dots per inch as the program's system sees them.
set_dpi() {
    wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
    wine_reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
        /v LogPixels /t REG_DWORD /d "$1" /f
}

windows_cleanup() {
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2> /dev/null
    # Every process of the prefix, the program's and Wine's own services.
    wineserver -k 2> /dev/null
    [ -n "${SITE_PID:-}" ] && kill "$SITE_PID" 2> /dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2> /dev/null
    wait 2> /dev/null
    [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

windows_setup() {
    WORK=$(mktemp -d)
    trap windows_cleanup EXIT
    mkdir -p "$WORK/app" "$WORK/bin"
    SHOTS=${MORVANE_SCREENSHOTS:-$WORK}
    mkdir -p "$SHOTS"
    cp "$MORVANE_WINDOWS_EXE" "$WORK/app/morvane-resolver.exe"
    APP="$WORK/app/morvane-resolver.exe"

    cat > "$WORK/bin/xdg-open" << SCRIPT
#!/bin/sh
printf '%s' "\$#" > "$WORK/opened.count"
printf '%s' "\$1" > "$WORK/opened.part" && mv "$WORK/opened.part" "$WORK/opened"
SCRIPT
    chmod +x "$WORK/bin/xdg-open"

    # A program left running from an earlier check would answer instead of this one.
    WINEPREFIX=$WINEPREFIX wineserver -k 2> /dev/null
    prepare_prefix || exit 1

    Xvfb -displayfd 1 -screen 0 "${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" -nolisten tcp -noreset \
        > "$WORK/display" 2> "$WORK/xvfb.log" &
    XVFB_PID=$!
    wait_until 10 test -s "$WORK/display"
    export DISPLAY=":$(head -n1 "$WORK/display")"

    "$MORVANE_SITE" --root "$MORVANE_SITE_ROOT" --port-file "$WORK/site.port" \
        --log "$WORK/site.log" 2> "$WORK/site.err" &
    SITE_PID=$!
    wait_until 10 test -s "$WORK/site.port"
    set_proxy "127.0.0.1:$(cat "$WORK/site.port")"
    set_dpi "${WINDOWS_DPI:-96}"
}

# start_app [prefix command...]: starts the program in the background under Wine.
start_app() {
    APP_STARTED=$(now_us)
    (cd "$WORK/app" &&
        exec env PATH="$WORK/bin:$PATH" "$@" "$PREFIX_SCRIPT" run "$WINEPREFIX" "$APP" \
            > "$WORK/app.log" 2>&1) &
    APP_PID=$!
}

# The main window's id, once it is mapped (empty after 30 s without it).
main_window() {
    timeout 30 xdotool search --sync --onlyvisible --name '^Morvane' 2> /dev/null |
        head -n1
}

require_main_window() {
    check "the main window is mapped" test -n "$1"
    [ -n "$1" ] && return 0
    sed 's/^/  program: /' "$WORK/app.log" >&2
    e2e_finish
    exit 1
}

# Gives window $1 the keyboard focus (there is no window manager to do it).
focus() {
    xdotool windowfocus --sync "$1"
    # Wine activates the window on the focus event; keys sent before it are lost.
    poll 5 has_focus "$1"
}

# Prints the id of a visible window of the program with an empty title (a message box).
find_message_box() {
    local id
    for id in $(xdotool search --onlyvisible --class 'morvane-resolver.exe' 2> /dev/null); do
        if [ -z "$(xdotool getwindowname "$id" 2> /dev/null)" ] &&
            [ "$(xwininfo -id "$id" 2> /dev/null | awk '/Width:/{print $2}')" -gt 50 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
message_box() { poll 10 find_message_box; }
# How many message boxes of the program are shown.
message_box_count() {
    local id count=0
    for id in $(xdotool search --onlyvisible --class 'morvane-resolver.exe' 2> /dev/null); do
        [ -z "$(xdotool getwindowname "$id" 2> /dev/null)" ] &&
            [ "$(xwininfo -id "$id" 2> /dev/null | awk '/Width:/{print $2}')" -gt 50 ] &&
            count=$((count + 1))
    done
    echo "$count"
}
no_window_shown() { [ -z "$(xdotool search --onlyvisible --class 'morvane-resolver.exe' 2> /dev/null)" ]; }

# Geometry of window $1: sets WIN_X, WIN_Y, WIN_W, WIN_H (the X window is the whole
# Win32 window, frame included).
window_geometry() {
    local info
    info=$(xwininfo -id "$1")
    WIN_X=$(awk '/Absolute upper-left X:/{print $4}' <<< "$info")
    WIN_Y=$(awk '/Absolute upper-left Y:/{print $4}' <<< "$info")
    WIN_W=$(awk '/^  Width:/{print $2}' <<< "$info")
    WIN_H=$(awk '/^  Height:/{print $2}' <<< "$info")
}

# shoot WINDOW NAME: a picture of the window as it is on the screen, $SHOTS/NAME.png.
shoot() {
    window_geometry "$1"
    import -window root -crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage "$SHOTS/$2.png"
}

# The colour of pixel X Y of picture $1, as #RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | awk 'NR == 2 { print $3 }' | cut -c1-7; }

# The pixels of row Y (or column X) of picture $1, from START for LENGTH, one colour a line.
pixel_row() { convert "$1" -crop "${4}x1+${3}+${2}" +repage -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }'; }
pixel_column() { convert "$1" -crop "1x${4}+${2}+${3}" +repage -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }'; }

# The client area and the result list in picture $1 of the main window at SCALE (dots
# per inch / 96), found from the list's frame: the first pixel that differs from the
# window's face colour, going right from the frame along a line through the list, is
# the list's left edge (client x 10); going up from the bottom in a column inside the
# list, its bottom edge. Sets CLIENT_X, CLIENT_Y, LIST_LEFT, LIST_TOP, LIST_BOTTOM
# (picture pixels; LIST_TOP and LIST_BOTTOM are the frame's lines).
find_list() {
    local picture=$1 scale=$2 width height y x face colour i
    width=$(identify -format '%w' "$picture")
    height=$(identify -format '%h' "$picture")
    y=$(awk -v h="$height" 'BEGIN { printf "%d", h * 0.75 }')
    face=$(pixel "$picture" 6 "$y")
    i=0
    while read -r colour; do
        [ "$colour" != "$face" ] && break
        i=$((i + 1))
    done < <(pixel_row "$picture" "$y" 6 $((width / 4)))
    LIST_LEFT=$((6 + i))
    CLIENT_X=$(awk -v l="$LIST_LEFT" -v s="$scale" 'BEGIN { printf "%d", l - int(10 * s + 0.5) }')
    x=$((LIST_LEFT + 5))
    i=0
    while read -r colour; do
        [ "$colour" != "$face" ] && break
        i=$((i + 1))
    done < <(pixel_column "$picture" "$x" 0 $((height - 6)) | tac)
    LIST_BOTTOM=$((height - 7 - i))
    # The list spans client y 90 to 200 (times the scale); its bottom line is the last.
    CLIENT_Y=$(awk -v b="$LIST_BOTTOM" -v s="$scale" \
        'BEGIN { printf "%d", b + 1 - int(90 * s + 0.5) - int(110 * s + 0.5) }')
    LIST_TOP=$(awk -v c="$CLIENT_Y" -v s="$scale" 'BEGIN { printf "%d", c + int(90 * s + 0.5) }')
}

# The selected row of the list in picture $1 of the main window (96 dots per inch), as
# seen: the run of non-white pixels in a column of the list right of any row text (the
# selection colours the whole row) gives its place and, being one row tall, the row
# height. Prints the row's index counted from the top row shown, or -1 with none.
selected_row_shown() {
    local picture=$1 x colour start=-1 length=0 i=0
    find_list "$picture" 1
    x=$((CLIENT_X + 440))
    while read -r colour; do
        if [ "$colour" != "#FFFFFF" ]; then
            [ "$start" -lt 0 ] && start=$i
            length=$((length + 1))
        elif [ "$start" -ge 0 ]; then
            break
        fi
        i=$((i + 1))
    done < <(pixel_column "$picture" "$x" $((LIST_TOP + 1)) $((LIST_BOTTOM - LIST_TOP - 1)))
    if [ "$start" -lt 0 ] || [ "$length" -lt 5 ]; then
        echo -1
        return
    fi
    echo $((start / length))
}

# True when the inside of the result list in picture $1 of the main window (96 dots per
# inch) is all white: no row drawn, none selected.
list_is_blank() {
    local colours
    find_list "$1" 1
    colours=$(convert "$1" -crop "470x$((LIST_BOTTOM - LIST_TOP - 3))+$((LIST_LEFT + 2))+$((LIST_TOP + 2))" \
        +repage -unique-colors -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }')
    [ "$colours" = "#FFFFFF" ]
}

# area_has_colour PICTURE LEFT TOP WIDTH HEIGHT COLOUR: true when the client area's
# rectangle (96 dots per inch, CLIENT_X and CLIENT_Y from find_list) of the picture holds
# a pixel of exactly COLOUR (#RRGGBB).
area_has_colour() {
    convert "$1" -crop "${4}x${5}+$((CLIENT_X + $2))+$((CLIENT_Y + $3))" +repage -unique-colors \
        -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }' | grep -qx "$6"
}

# Mouse actions at a point of the client area (picture pixels of window $1 found by
# find_list on a picture of it).
click_client() { xdotool mousemove --window "$1" $((CLIENT_X + $2)) $((CLIENT_Y + $3)) click "${4:-1}"; }
double_click_client() {
    xdotool mousemove --window "$1" $((CLIENT_X + $2)) $((CLIENT_Y + $3)) click --repeat 2 --delay 60 1
}

# True once some client owns the CLIPBOARD selection and hands over its text.
clipboard_owned() { xclip -o -selection clipboard > /dev/null 2>&1; }

# Waits at most $1 seconds for the program to end and sets EXIT_CODE (124 when it is
# still running).
wait_for_exit() {
    if ! poll "$1" process_gone "$APP_PID"; then
        EXIT_CODE=124
        return
    fi
    EXIT_CODE=0
    wait "$APP_PID" || EXIT_CODE=$?
    APP_PID=
}
