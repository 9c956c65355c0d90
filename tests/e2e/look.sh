#!/usr/bin/env bash
# The window's look from outside: readable texts on a dark and on a light desktop palette
# (the toolkit's KDE theme, read from kdeglobals) and at scale 2, the program's own icon,
# also with no window manager that could supply one, the busy pointer during a fetch, and
# what screen readers are told. With LOOK_SHOTS_DIR set, the screenshots are kept there.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
source "$here/look_checks.sh"
require dbus-daemon dbus
require /usr/lib/python3/dist-packages/pyatspi python3-pyatspi
e2e_setup
TRICKLE_PID=
DBUS_PID=
trap 'for pid in $TRICKLE_PID $DBUS_PID; do kill "$pid" 2>/dev/null; done; e2e_cleanup' EXIT

# kde_palette NAME FACE BUTTON VIEW TEXT: a kdeglobals in $WORK/NAME with those colours
# ("R,G,B") for windows, buttons and views, and TEXT as their text colour.
kde_palette() {
    mkdir -p "$WORK/$1"
    cat > "$WORK/$1/kdeglobals" <<EOF
[Colors:Window]
BackgroundNormal=$2
ForegroundNormal=$5

[Colors:Button]
BackgroundNormal=$3
ForegroundNormal=$5

[Colors:View]
BackgroundNormal=$4
ForegroundNormal=$5
EOF
}

# The main window of the program started last ($APP_PID), once it is mapped: never a
# window of an earlier run. Empty after 60 s without it (start-up is slow on a loaded
# machine).
started_window() { poll 60 find_started_window; }
find_started_window() {
    local id
    for id in $(xdotool search --onlyvisible --name 'Morvane视频地址解析器' 2>/dev/null); do
        if [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{print $3}')" = "$APP_PID" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# Ends a program that a failed row left running, so that the next row starts clean, and
# shows what the program printed when the row failed.
stop_app() {
    if [ "$E2E_FAILED" -gt "${ROW_FAILED:-0}" ]; then
        sed 's/^/  program: /' "$WORK/app.log" >&2
        tail -n 5 "$WORK/xvfb.log" | sed 's/^/  X server: /' >&2
    fi
    ROW_FAILED=$E2E_FAILED
    [ -n "${APP_PID:-}" ] || return 0
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
}

# The pointer image that the X server shows now.
pointer_now() { "$MORVANE_POINTER_IMAGE"; }

pointer_is() { [ "$(pointer_now)" = "$1" ]; }
pointer_is_not() { [ "$(pointer_now)" != "$1" ]; }

# Waits at most $2 seconds for the pointer image to be $1.
pointer_becomes() {
    poll "$2" pointer_is "$1" && return 0
    echo "  pointer still: $(pointer_now), expected: $1" >&2
    return 1
}

# True when file $2 holds at least $1 lines.
has_lines() { [ "$(wc -l 2>/dev/null < "$2" || echo 0)" -ge "$1" ]; }

# Waits at most $2 seconds for file $3 to hold $1 lines.
wait_for_lines() { poll "$2" has_lines "$1" "$3"; }

# busy_pointer_row: with a site whose pages trickle in, the pointer over the window is
# the busy one while a fetch blocks the program, and the one from before once the
# fetch has ended, whether the page came or the connection failed.
busy_pointer_row() {
    local window ordinary during fetches=0 target before text_pointer
    echo "--- busy pointer"
    "$MORVANE_TRICKLE_SITE" --port-file "$WORK/trickle.port" --log "$WORK/trickle.log" \
        --drip-ms 300 &
    TRICKLE_PID=$!
    wait_until 10 test -s "$WORK/trickle.port"
    PROXY="http://127.0.0.1:$(cat "$WORK/trickle.port")" start_app
    window=$(started_window)
    check "busy pointer: the window shows" test -n "$window"
    [ -n "$window" ] || { stop_app; return; }
    for target in slow fail; do
        # A left press empties the address box; then the address is typed. The text
        # pointer there shows that the window has seen the pointer arrive.
        before=$(pointer_now)
        click_control "$window" address
        check "busy pointer ($target): the text pointer over the address box" \
            wait_until 5 pointer_is_not "$before"
        text_pointer=$(pointer_now)
        xdotool windowfocus --sync "$window" type "http://v.morvane.test/v/1/$target"
        # Over the result list: once the text pointer is gone, the window has seen the
        # pointer arrive and shows the list's own.
        move_to_control "$window" list
        check "busy pointer ($target): the list's pointer over the list" \
            wait_until 5 pointer_is_not "$text_pointer"
        ordinary=$(pointer_now)
        xdotool key Return
        fetches=$((fetches + 1))
        check "busy pointer ($target): the page is being fetched" \
            wait_for_lines "$fetches" 10 "$WORK/trickle.log"
        # The answer takes seconds to trickle in; the program is blocked in the fetch.
        during=$(pointer_now)
        check "busy pointer ($target): another pointer during the fetch" \
            test "$during" != "$ordinary"
        check "busy pointer ($target): the ordinary pointer after the fetch" \
            pointer_becomes "$ordinary" 20
    done
    xdotool windowfocus --sync "$window" key Escape
    wait_for_exit 10
    check "busy pointer: Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
    stop_app
    kill "$TRICKLE_PID" 2>/dev/null
    wait "$TRICKLE_PID" 2>/dev/null
    TRICKLE_PID=
}

# screen_reader_row: what at-spi2 (the screen readers' interface) reports of the window,
# on a session bus of its own.
screen_reader_row() {
    local bus window tree
    echo "--- screen reader"
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3> "$WORK/dbus.pid")
    DBUS_PID=$(cat "$WORK/dbus.pid")
    start_app DBUS_SESSION_BUS_ADDRESS="$bus" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    window=$(started_window)
    tree=$(DBUS_SESSION_BUS_ADDRESS="$bus" /usr/bin/python3 "$here/accessible_tree.py" \
        morvane-resolver 20)
    echo "$tree" | sed 's/^/  /'
    check "screen reader: the window is a frame named by its title" \
        grep -qxF "frame|Morvane视频地址解析器 - Palvero[palvero.example]" <<< "$tree"
    check "screen reader: the address box is named by the instruction line" \
        grep -qxF "text|复制视频所在页面的地址（浏览器地址栏），输入到下方并点击获取。" <<< "$tree"
    check "screen reader: the list is named by its caption" \
        grep -qxF "list|获取结果( 请双击复制链接 or 右击-打开下载链接 )" <<< "$tree"
    [ -n "$window" ] && xdotool windowfocus --sync "$window" key Escape
    wait_for_exit 10
    check "screen reader: Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
    stop_app
    kill "$DBUS_PID" 2>/dev/null
    DBUS_PID=
}

# settled_screenshot FILE WINDOW: a screenshot of the whole screen once two in a row,
# 200 ms apart, are the same outside the address box of WINDOW, whose text cursor
# blinks (the window drawn). The 200 ms are the interval over which "settled" is
# judged: when a picture is complete has no sign of its own.
settled_screenshot() {
    local area x y
    client_position "$2"
    area=$(control_area "$2" address 0)
    IFS='x+' read -r -a area <<< "$area"
    x=$((CLIENT_X + area[2]))
    y=$((CLIENT_Y + area[3]))
    SETTLED_MASK="rectangle $x,$y $((x + area[0] - 1)),$((y + area[1] - 1))"
    SETTLED_PREVIOUS=
    poll 30 screenshot_unchanged "$1"
}
screenshot_unchanged() {
    local current
    import -window root "$1"
    current=$(convert "$1" -fill black -draw "$SETTLED_MASK" -format '%#' info:)
    [ "$current" = "$SETTLED_PREVIOUS" ] && return 0
    SETTLED_PREVIOUS=$current
    sleep 0.2
    return 1
}

# look_row NAME [VARIABLE=VALUE...]: starts the program with that environment, checks
# its icon and the contrast of its texts, and closes it with Esc.
look_row() {
    local name=$1 window
    shift
    echo "--- $name"
    start_app "$@"
    window=$(started_window)
    check "$name: the window shows" test -n "$window"
    [ -n "$window" ] || { stop_app; return; }
    check "$name: a settled screenshot" settled_screenshot "$WORK/$name.png" "$window"
    [ -n "${LOOK_SHOTS_DIR:-}" ] && mkdir -p "$LOOK_SHOTS_DIR" && cp "$WORK/$name.png" "$LOOK_SHOTS_DIR/"
    check_icon_property "$window"
    check_contrast "$window" "$WORK/$name.png"
    xdotool windowfocus --sync "$window" key Escape
    wait_for_exit 10
    check "$name: Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
    stop_app
}

# A window manager announced on the root window that is not there: the program asks it for
# the frame size and nobody answers. The window shows all the same, sized and placed as
# without a frame (505x250, centred), usable: Esc ends it.
silent_window_manager_row() {
    local started window w h x y
    echo "--- silent-window-manager"
    started=$(date +%s%N)
    start_app
    window=$(started_window)
    check "silent-window-manager: the window shows" test -n "$window"
    [ -n "$window" ] || { stop_app; return; }
    echo "shown $((($(date +%s%N) - started) / 1000000)) ms after the start"
    eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X:/{print "x=" $4}
        /Absolute upper-left Y:/{print "y=" $4} /Width:/{print "w=" $2} /Height:/{print "h=" $2}')"
    check "silent-window-manager: 505x250, centred" equals "${w}x${h}+${x}+${y}" \
        "505x250+$(((SCREEN_WIDTH - 505) / 2))+$(((SCREEN_HEIGHT - 250) / 2))"
    check_icon_property "$window"
    xdotool windowfocus --sync "$window" key Escape
    wait_for_exit 10
    check "silent-window-manager: Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
    stop_app
}

kde_palette dark-kde "42,46,50" "49,54,59" "27,30,32" "252,252,252"
kde_palette light-kde "239,240,241" "252,252,252" "255,255,255" "35,38,41"

look_row dark-kde XDG_CONFIG_HOME="$WORK/dark-kde" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
look_row light-kde XDG_CONFIG_HOME="$WORK/light-kde" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5

# No window manager: whatever _NET_WM_ICON holds now, the program put there itself.
kill "$WM_PID"
wait "$WM_PID" 2>/dev/null
WM_PID=
# The X server does not reset (-noreset), so what the window manager announced on the root
# window stays there: a window manager that says it tells frame sizes and never answers.
# The window does not wait for it: it shows at once, as if there were no frame.
silent_window_manager_row
xprop -root -remove _NET_SUPPORTED -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
look_row no-window-manager
look_row no-window-manager-dark-kde XDG_CONFIG_HOME="$WORK/dark-kde" XDG_CURRENT_DESKTOP=KDE \
    KDE_SESSION_VERSION=5
look_row no-window-manager-scale-2 QT_SCALE_FACTOR=2
busy_pointer_row
screen_reader_row

e2e_finish
