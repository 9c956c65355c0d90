#!/usr/bin/env bash
# One row of the desktop matrix (desktops.table): the program in that real session,
# observed from outside. Under X11: the outer rectangle (client area plus the frame the
# window manager reports) is 505x250 logical pixels, centred, in device pixels at the
# row's scale; the window has the focus; the refusal box takes the focus, Enter dismisses
# it and the main window has the focus again; Esc ends the program with exit code 0.
# Under Wayland (the compositor is a window of the X server, so xdotool and screenshots
# reach it): the window is 505x250 where the compositor put it; Enter fetches; a click
# where a maximise button would be and a double-click on the title bar leave it running
# and unchanged; a maximise by the compositor is followed, and undone; the refusal box
# takes the keyboard (the window's own title bar turns inactive), Enter dismisses it and
# the window has the keyboard again; Esc ends it with exit code 0, every time. Under a
# Wayland compositor's own X window manager (Xwayland): as under X11, except that the
# compositor places the window and reports no frame, so the outer rectangle seen from X
# is the client area.
# Under sway (Wayland, its IPC telling where each window is and which has the keyboard):
# the window floats at 505x250, centred and drawn there, with the keyboard; Enter fetches;
# the refusal box takes the keyboard, Enter dismisses it and the main window has it again,
# both under sway's default and where a new window gets the keyboard only on request; Esc
# ends it with exit code 0.
#
# E2E_SHOTS=DIR keeps each row's screenshots there.
row=${1:?a row of desktops.table}
here=$(dirname "$0")
read -r _ E2E_DESKTOP screen SCALE settings < <(awk -v row="$row" '$1 == row' "$here/desktops.table")
[ -n "${E2E_DESKTOP:-}" ] || { echo "no row $row in desktops.table" >&2; exit 2; }
SCREEN_WIDTH=${screen%x*}
SCREEN_HEIGHT=${screen#*x}
source "$here/lib.sh"
source "$here/look_checks.sh"
source "$here/sessions.sh"

# What the row needs beyond lib.sh's own tools: a missing one makes the row a skip that
# names its package.
case $E2E_DESKTOP in
xwayland) require weston weston; require Xwayland xwayland ;;
sway) require sway sway; require swaymsg sway; require jq jq ;;
gnome | gnome-wayland) require gnome-shell gnome-shell; require dbus-run-session dbus; require gsettings libglib2.0-bin ;;
kde) require kwin_wayland kwin-wayland; require dbus-run-session dbus ;;
esac
qt_plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins
for setting in $settings; do
    case $setting in
    Xft.dpi=*) require xrdb x11-xserver-utils ;;
    QT_QPA_PLATFORM=wayland) require "$qt_plugins/platforms/libqwayland-generic.so" qt6-wayland ;;
    QT_QPA_PLATFORMTHEME=gtk3) require "$qt_plugins/platformthemes/libqgtk3.so" qt6-gtk-platformtheme ;;
    QT_STYLE_OVERRIDE=Adwaita*) require "$qt_plugins/styles/adwaita.so" adwaita-qt6 ;;
    esac
done

# lib.sh starts X window managers and the plain compositor; the compositors with their own
# X display and sway are started below.
case $E2E_DESKTOP in
xwayland | sway | gnome | gnome-wayland | kde) E2E_DESKTOP_STARTED_HERE=1 ;;
*) E2E_DESKTOP_STARTED_HERE=0 ;;
esac
if [ "$E2E_DESKTOP_STARTED_HERE" = 1 ]; then
    E2E_DESKTOP=none e2e_setup
else
    e2e_setup
fi

app_env=()
for setting in $settings; do
    case $setting in
    -) ;;
    Xft.dpi=*) echo "Xft.dpi: ${setting#*=}" | xrdb -merge ;;
    kdeglobals=dark)
        mkdir -p "$WORK/config"
        cp "$here/kdeglobals-dark" "$WORK/config/kdeglobals"
        app_env+=(XDG_CONFIG_HOME="$WORK/config")
        ;;
    *) app_env+=("$setting") ;;
    esac
done
[ "$E2E_DESKTOP" = weston ] && app_env+=(WAYLAND_DISPLAY="$WESTON_SOCKET")
APP_DISPLAY=$DISPLAY
if [ "$E2E_DESKTOP" = xwayland ]; then
    start_xwayland_desktop || { echo "FAIL: the compositor with an X display starts"; exit 1; }
    APP_DISPLAY=$XWAYLAND_DISPLAY
    app_env+=(DISPLAY="$APP_DISPLAY")
fi
if [ "$E2E_DESKTOP" = sway ]; then
    start_sway_desktop || { echo "FAIL: sway starts"; exit 1; }
    app_env+=(WAYLAND_DISPLAY="$SWAY_WAYLAND_SOCKET")
fi
# GNOME and KDE Plasma: the program started as the session starts programs, the toolkit's
# platform not chosen for it, with both the compositor's socket and its X display.
if [ "$E2E_DESKTOP" = gnome ] || [ "$E2E_DESKTOP" = kde ]; then
    start_"$E2E_DESKTOP"_session || { echo "FAIL: the $E2E_DESKTOP session starts"; exit 1; }
    APP_DISPLAY=$SESSION_DISPLAY
    app_env+=("${SESSION_ENV[@]}")
    # The checks' X clients reach the session's X display with its authority; the X
    # server below checks none.
    for setting in "${SESSION_ENV[@]}"; do
        [[ $setting == XAUTHORITY=* ]] && export "$setting"
    done
fi
# GNOME without an X display for programs: the program on native Wayland.
if [ "$E2E_DESKTOP" = gnome-wayland ]; then
    start_gnome_session || { echo "FAIL: the GNOME session starts"; exit 1; }
    for setting in "${SESSION_ENV[@]}"; do
        [[ $setting == DISPLAY=* || $setting == XAUTHORITY=* ]] || app_env+=("$setting")
    done
    app_env+=(DISPLAY=)
fi

shot() { # shot NAME: a screenshot of the whole screen, kept when E2E_SHOTS is set
    import -window root "$WORK/$1.png"
    if [ -n "${E2E_SHOTS:-}" ]; then
        mkdir -p "$E2E_SHOTS" && cp "$WORK/$1.png" "$E2E_SHOTS/$row-$1.png"
    fi
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ---- X11 ----------------------------------------------------------------------------

# The outer rectangle of window $1 in device pixels: "WIDTHxHEIGHT+X+Y".
outer_rectangle() {
    local left=0 right=0 top=0 bottom=0 extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep '=' | sed 's/.*= //; s/,//g')
    [ -n "$extents" ] && read -r left right top bottom <<< "$extents"
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X:/{print "x=" $4}
        /Absolute upper-left Y:/{print "y=" $4} /Width:/{print "w=" $2} /Height:/{print "h=" $2}')"
    echo "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
}

# Each figure of rectangle $1 within $3 pixels of the one in rectangle $2.
rectangle_near() {
    local actual expected i
    read -r -a actual <<< "$(tr 'x+' '  ' <<< "$1")"
    read -r -a expected <<< "$(tr 'x+' '  ' <<< "$2")"
    for i in 0 1 2 3; do
        local difference=$((actual[i] - expected[i]))
        [ "${difference#-}" -le "$3" ] || { echo "  actual: $1, expected: $2" >&2; return 1; }
    done
}

# Runs a command against the X display the program is on: the X server itself, or the
# compositor's own X display (Xwayland) on the xwayland row, where input still goes to the
# compositor's window on the X server.
on_app() { DISPLAY=$APP_DISPLAY "$@"; }

program_window() {
    on_app xdotool search --onlyvisible --name 'Morvane视频地址解析器' 2>/dev/null | head -n1
}

# True when no window of the program other than $1 is shown.
only_window_shown() {
    [ -z "$(on_app xdotool search --onlyvisible --class morvane-resolver 2>/dev/null | grep -vx "$1")" ]
}

focus_is() { [ "$(on_app focused_window)" = "$1" ]; }

x11_row() {
    local width height expected started window rectangle elapsed x y
    width=$(awk -v s="$SCALE" 'BEGIN { printf "%d", 505 * s + 0.5 }')
    height=$(awk -v s="$SCALE" 'BEGIN { printf "%d", 250 * s + 0.5 }')
    expected="${width}x${height}+$(((SCREEN_WIDTH - width) / 2))+$(((SCREEN_HEIGHT - height) / 2))"

    started=$(now_ms)
    start_app env "${app_env[@]}"
    window=
    wait_until 10 eval 'window=$(program_window); [ -n "$window" ]'
    check "the main window is mapped" test -n "$window"
    [ -n "$window" ] || { cat "$WORK/app.log"; return; }
    echo "mapped $(($(now_ms) - started)) ms after the start"
    if [ "$E2E_DESKTOP" = xwayland ]; then
        # The compositor places X windows itself and draws a frame that it does not
        # report (no _NET_FRAME_EXTENTS): the outer rectangle seen from X is the client
        # area, 505x250, wherever the compositor put it, wholly on the screen.
        wait_until 5 eval 'rectangle=$(on_app outer_rectangle "$window"); [ "${rectangle%%+*}" = 505x250 ]'
        echo "outer rectangle $rectangle, settled $(($(now_ms) - started)) ms after the start"
        check "outer size 505x250 (no frame reported)" equals "${rectangle%%+*}" 505x250
        IFS='+' read -r _ x y <<< "$rectangle"
        check "wholly on the screen" test $((x + 505)) -le "$SCREEN_WIDTH" -a $((y + 250)) -le "$SCREEN_HEIGHT"
    else
        # The window manager may tell the frame only after mapping; the window then
        # corrects itself once.
        wait_until 5 eval 'rectangle=$(on_app outer_rectangle "$window"); [ "$rectangle" = "$expected" ]'
        elapsed=$(($(now_ms) - started))
        echo "outer rectangle $rectangle, settled $elapsed ms after the start"
        check "outer rectangle $expected (device pixels), centred" equals "$rectangle" "$expected"
        # Nothing announces a late second placement by the window manager: give it time.
        sleep 0.5
        check "and it stays there" equals "$(on_app outer_rectangle "$window")" "$expected"
    fi
    wait_until 5 focus_is "$window"
    check "the window has the keyboard focus" equals "$(on_app focused_window)" "$window"
    shot window
    on_app check_icon_property "$window"
    APP_DISPLAY=$APP_DISPLAY on_app check_contrast "$window" "$WORK/window.png"
    if [ "$E2E_DESKTOP" = gnome ] || [ "$E2E_DESKTOP" = kde ]; then
        session_checks "$window" "$expected"
    fi

    # The refusal box: focused when it appears; afterwards the main window again.
    if [ "$E2E_DESKTOP" = xwayland ] || [ "$E2E_DESKTOP" = gnome ] || [ "$E2E_DESKTOP" = kde ]; then
        # The address box has the keyboard from the start: select its text to type over
        # it. No click: the compositor's pointer does not reliably follow the X server's
        # (it may sit elsewhere and the click land there).
        xdotool key ctrl+a
    else
        # Into the address box (logical 200,40 of the client area), at the window's scale.
        local scale
        scale=$(device_pixel_ratio "$window")
        xdotool mousemove --window "$window" "$(awk -v s="$scale" 'BEGIN { printf "%d", 200 * s }')" \
            "$(awk -v s="$scale" 'BEGIN { printf "%d", 40 * s }')" click 1
    fi
    xdotool type --delay 5 "http://example.org/"
    xdotool key Return
    local box
    box=$(on_app message_box)
    check "the refusal box comes up" test -n "$box"
    if [ -n "$box" ]; then
        wait_until 5 focus_is "$box"
        check "the refusal box has the keyboard focus" equals "$(on_app focused_window)" "$box"
        shot refusal
        local dismissed
        dismissed=$(now_ms)
        xdotool key Return # to the focused window, whichever it is
        wait_until 5 only_window_shown "$window"
        check "Enter dismissed it" only_window_shown "$window"
        wait_until 5 focus_is "$window"
        echo "the main window had the keyboard again $(($(now_ms) - dismissed)) ms after Enter"
        check "the main window has the focus again" equals "$(on_app focused_window)" "$window"
    fi
    xdotool key Escape
    wait_for_exit 10
    check "Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
}

# ---- GNOME and KDE Plasma -----------------------------------------------------------

# The keys with which each desktop maximises or tiles a window.
declare -A MAXIMISE_KEYS=([gnome]="super+Up super+Left super+Right" [kde]="super+Prior super+Up super+Left")

# session_checks WINDOW EXPECTED: the desktop draws the title bar; Enter fetches; the
# desktop's maximise and tiling keys and a double-click on its title bar leave the outer
# rectangle EXPECTED.
session_checks() {
    local window=$1 expected=$2 x y top key list
    IFS='+' read -r _ x y <<< "$expected"
    on_app client_position "$window"
    top=$((CLIENT_Y - y))
    echo "title bar ${top} px tall"
    if [ "$E2E_DESKTOP" = gnome ] || [ -e "$KWIN_BREEZE" ]; then
        check "the desktop draws the window's title bar" test "$top" -gt 0
    else
        # KWin without its Breeze theme draws no title bars at all.
        ROW_SKIP="KWin's own title bar not checked: its theme is not installed (Debian package kwin-style-breeze)"
    fi

    # The list's inside, in screen pixels.
    list="470x100+$((CLIENT_X + 15))+$((CLIENT_Y + 95))"
    import -window root "$WORK/before-fetch.png"
    xdotool key Return
    check "Enter fetches the page" wait_until 10 grep -q "^GET http://v.morvane.test/v/38/38534.shtml" "$WORK/site.log"
    check "and lists rows" wait_until 5 area_differs_from "$WORK/before-fetch.png" "$list"
    shot fetched

    for key in ${MAXIMISE_KEYS[$E2E_DESKTOP]}; do
        xdotool key "$key"
        # Nothing announces a request the desktop refused: give it the time an animation takes.
        sleep 0.7
        check "$key leaves the outer rectangle $expected" \
            equals "$(on_app outer_rectangle "$window")" "$expected"
    done
    if [ "$top" -gt 0 ]; then
        xdotool mousemove $((x + 150)) $((y + top / 2)) click --repeat 2 --delay 60 1
        sleep 0.7
        check "a double-click on the title bar leaves it $expected" \
            equals "$(on_app outer_rectangle "$window")" "$expected"
        xdotool mousemove $((CLIENT_X + 250)) $((CLIENT_Y + 150))
    fi
    check "and the program runs on" kill -0 "$APP_PID"
    shot after-keys
}

# ---- Wayland ------------------------------------------------------------------------

# The bounding box "WIDTHxHEIGHT+X+Y" of what differs between screenshots $1 and $2 below
# the panel (the panel's clock changes by itself), leaving out the rectangle $3
# ("X0,Y0 X1,Y1") if given; empty when nothing differs.
changed_area() {
    local box mask=(-fill black)
    [ -n "${3:-}" ] && mask+=(-draw "rectangle $3")
    box=$(convert "$1" "$2" -compose difference -composite "${mask[@]}" \
        -crop "${SCREEN_WIDTH}x$((SCREEN_HEIGHT - 40))+0+40" -threshold 0 -format '%@' info: 2>/dev/null)
    case $box in 0x0* | "") echo "" ;; *) echo "$box" | awk -F'[x+]' '{ printf "%dx%d+%d+%d", $1, $2, $3, $4 + 40 }' ;; esac
}

# Waits (at most $2 seconds) until the screen differs from screenshot $1 by an area of
# exactly size $3 ("WIDTHxHEIGHT"), outside rectangle $4 if given; sets AREA to it.
wait_for_area() {
    AREA=
    wait_until "$2" area_is "$1" "$3" "${4:-}"
}

area_is() {
    import -window root "$WORK/now.png"
    AREA=$(changed_area "$1" "$WORK/now.png" "$3")
    [ "${AREA%%+*}" = "$2" ]
}

# True when the screen now differs from screenshot $1.
screen_differs_from() {
    import -window root "$WORK/now.png"
    [ "$(compare -metric AE "$1" "$WORK/now.png" null: 2>&1)" != 0 ]
}

# True when area $2 ("WIDTHxHEIGHT+X+Y") of the screen differs from that of screenshot $1.
area_differs_from() {
    import -window root "$WORK/now.png"
    [ "$(convert "$1" "$WORK/now.png" -crop "$2" +repage -compose difference -composite \
        -threshold 0 -format '%[fx:maxima.r]' info: 2>/dev/null | head -n1)" != 0 ]
}

# True when nearly every pixel below the panel differs from screenshot $1 (a window
# covers the screen; a bounding box of the change cannot tell, it is measured against
# the corners).
covers_screen() {
    import -window root "$WORK/now.png"
    [ "$(convert "$1" "$WORK/now.png" -compose difference -composite \
        -crop "${SCREEN_WIDTH}x$((SCREEN_HEIGHT - 40))+0+40" +repage -colorspace gray \
        -threshold 0 -format '%[fx:mean > 0.99]' info: 2>/dev/null)" = 1 ]
}

# True when the screen looks as screenshot $1 except in rectangle $2 ("X0,Y0 X1,Y1"; more
# joined by " rectangle ").
looks_as() {
    import -window root "$WORK/now.png"
    [ -z "$(changed_area "$1" "$WORK/now.png" "$2")" ]
}

# True when two screenshots 100 ms apart look alike except in rectangles $1 (nothing is
# being drawn, nothing fading); the second is kept as $WORK/settled.png.
settled() {
    import -window root "$WORK/settled.png"
    sleep 0.1
    looks_as "$WORK/settled.png" "$1" && cp "$WORK/now.png" "$WORK/settled.png"
}

# True when area $1 ("WIDTHxHEIGHT+X+Y") of the screen, rectangles $2 ("X0,Y0 X1,Y1 ...")
# blanked out if given, shows a message box's error icon: a few hundred strongly red
# pixels (the icon has about 570; the result rows are red too).
shows_error_icon() {
    local blank=()
    [ -n "${2:-}" ] && blank=(-fill black -draw "rectangle $2")
    import -window root "$WORK/now.png"
    [ "$(convert "$WORK/now.png" "${blank[@]}" -crop "$1" +repage \
        -fx 'r > 0.7 && g < 0.3 && b < 0.3' -format '%[fx:round(mean * w * h)]' info: 2>/dev/null)" -ge 300 ]
}

# A crash or an exit is the absence of a process, which nothing announces: give it a
# second to happen before saying the program still runs.
still_running() { sleep 1; kill -0 "$APP_PID" 2>/dev/null; }

# pointer_reaches_compositor X1 Y1 X2 Y2: the compositor's picture shows the pointer
# moving between the two points (tried a few times).
pointer_reaches_compositor() {
    for _ in 1 2 3 4 5; do
        xdotool mousemove "$1" "$2"
        import -window root "$WORK/pointer-a.png"
        xdotool mousemove "$3" "$4"
        wait_until 1 screen_differs_from "$WORK/pointer-a.png" && return 0
    done
    return 1
}

wayland_row() {
    # The pointer on the panel, out of the compared area: the compositor draws it into
    # its picture.
    xdotool mousemove $((SCREEN_WIDTH / 2)) 20 mousemove $((SCREEN_WIDTH / 2)) 10
    shot desktop
    local started
    started=$(now_ms)
    start_app env "${app_env[@]}"
    check "the window appears at 505x250" wait_for_area "$WORK/desktop.png" 15 505x250
    echo "window $AREA, drawn $(($(now_ms) - started)) ms after the start"
    [ -n "$AREA" ] || { cat "$WORK/app.log"; return; }
    local x y
    IFS='+' read -r _ x y <<< "$AREA"
    shot window

    # Clicks below reach the window only if the compositor sees the pointer move (it may
    # not, when the pointer never crossed into its window); else they would test nothing.
    check "the compositor sees the pointer move" pointer_reaches_compositor $((x + 100)) $((y + 180)) $((x + 300)) $((y + 180))
    xdotool mousemove $((x + 250)) $((y + 150)) # over the list: keys go to this window
    # The list's inside (its place in the client area, below the program's own title bar).
    local list="478x108+$((x + 14))+$((y + 121))"
    import -window root "$WORK/before-fetch.png"
    xdotool key Return
    check "Enter fetches the page" wait_until 10 grep -q "^GET http://v.morvane.test/v/38/38534.shtml" "$WORK/site.log"
    check "and lists rows" wait_until 5 area_differs_from "$WORK/before-fetch.png" "$list"
    shot fetched

    # Where the toolkit's own title bar has its maximise button, and the title bar.
    xdotool mousemove $((x + 505 - 49 + 9)) $((y + 15)) click 1
    check "a click where a maximise button would be leaves it running" still_running
    xdotool mousemove $((x + 150)) $((y + 15)) click --repeat 2 --delay 60 1
    check "a double-click on the title bar leaves it running" still_running
    xdotool mousemove $((SCREEN_WIDTH / 2)) 10
    check "and it keeps its size and place" wait_for_area "$WORK/desktop.png" 2 "${AREA%%+*}"
    # A maximise the program did not ask for (weston's key binding): the compositor then
    # ends a client whose window is not exactly the size it sent. The window follows it
    # and comes back to its own size afterwards. (The compared area starts below the
    # panel, 40 pixels from the top.)
    xdotool key super+shift+m
    check "maximised by the compositor, it covers the screen below the panel" \
        wait_until 5 covers_screen "$WORK/desktop.png"
    check "and keeps running" still_running
    xdotool key super+shift+m
    check "unmaximised, it is 505x250 again" wait_for_area "$WORK/desktop.png" 5 505x250
    check "no protocol error" bash -c "! grep -qi 'protocol error' '$WORK/app.log'"
    shot after-title-bar
    IFS='+' read -r _ x y <<< "$AREA"

    # The refusal box. weston gives the keyboard to a window when it maps it and, once the
    # box has gone (after its fade-out, about a second, during which keys reach nothing),
    # back to the window below. The program's own title bar shows which has it: its ink is
    # the active one only while the window has the keyboard.
    xdotool mousemove $((x + 250)) $((y + 200)) click 1 # the keyboard to the window, surely
    xdotool mousemove $((SCREEN_WIDTH / 2)) 10 # the pointer out of the picture
    xdotool key ctrl+a
    xdotool type --delay 5 "http://example.org/"
    # Left out of the comparisons: the address box, where the caret blinks, and the list,
    # which a refused address empties.
    local rows="$((x + 13)),$((y + 120)) $((x + 493)),$((y + 230))"
    local changing="$((x + 13)),$((y + 60)) $((x + 413)),$((y + 80)) rectangle $rows"
    local title="499x27+$((x + 3))+$((y + 1))"
    wait_until 5 settled "$changing"
    cp "$WORK/settled.png" "$WORK/before-refusal.png"
    xdotool key Return
    check "the refusal box comes up" \
        wait_until 5 shows_error_icon "${SCREEN_WIDTH}x${SCREEN_HEIGHT}+0+0" "$rows"
    check "and takes the keyboard: the window's title turns inactive" \
        wait_until 5 area_differs_from "$WORK/before-refusal.png" "$title"
    shot refusal
    local dismissed
    dismissed=$(now_ms)
    xdotool key Return # to whichever window has the keyboard
    check "Enter dismisses it, and the window has the keyboard again: all looks as before" \
        wait_until 5 looks_as "$WORK/before-refusal.png" "$changing"
    echo "the window had the keyboard again $(($(now_ms) - dismissed)) ms after Enter"
    xdotool key Escape
    wait_for_exit 10
    check "Esc ends the program with exit code 0" equals "$EXIT_CODE" 0

    # Closing ends the process every time.
    local run
    for run in 1 2 3; do
        xdotool mousemove $((SCREEN_WIDTH / 2)) 10 # the pointer on the panel, out of the picture
        start_app env "${app_env[@]}"
        check "start and Esc, run $run: the window appears" wait_for_area "$WORK/desktop.png" 15 505x250
        # weston decides who has the keyboard: a click in the window makes sure it does.
        IFS='+' read -r _ x y <<< "$AREA"
        xdotool mousemove $((x + 250)) $((y + 200)) click 1
        xdotool mousemove $((SCREEN_WIDTH / 2)) 10 key Escape
        wait_for_exit 10
        if [ "$EXIT_CODE" = 124 ]; then
            wait_for_area "$WORK/desktop.png" 1 505x250 &&
                echo "  the window is still shown: Esc did not reach it" ||
                echo "  the window is gone but the process still runs"
        fi
        check "start and Esc, run $run: exit code 0" equals "$EXIT_CODE" 0
    done
}

# ---- GNOME, native Wayland ----------------------------------------------------------

# The program on GNOME's compositor without an X display: the compositor places the window
# (a Wayland client cannot), the program draws the frame, and the window keeps its size
# whatever GNOME's maximise and tiling keys ask. Seen in screenshots below the top bar.
gnome_wayland_row() {
    local started x y list key
    # The pointer is on the top bar (where the session's start left it), out of the
    # compared area (the compositor draws it into its picture), over the compositor's
    # window so that keys reach it.
    shot desktop
    started=$(now_ms)
    start_app env "${app_env[@]}"
    check "the window appears at 505x250" wait_for_area "$WORK/desktop.png" 15 505x250
    echo "window $AREA, drawn $(($(now_ms) - started)) ms after the start"
    [ -n "$AREA" ] || { cat "$WORK/app.log"; return; }
    local window=$AREA
    IFS='+' read -r _ x y <<< "$AREA"
    check "wholly on the screen" test $((x + 505)) -le "$SCREEN_WIDTH" -a $((y + 250)) -le "$SCREEN_HEIGHT"
    shot window

    list="478x108+$((x + 14))+$((y + 121))"
    import -window root "$WORK/before-fetch.png"
    xdotool key Return
    check "Enter fetches the page" wait_until 10 grep -q "^GET http://v.morvane.test/v/38/38534.shtml" "$WORK/site.log"
    check "and lists rows" wait_until 5 area_differs_from "$WORK/before-fetch.png" "$list"
    shot fetched

    for key in super+Up super+Left super+Right; do
        xdotool key "$key"
        sleep 0.7 # nothing announces a refused request: the time an animation takes
        check "$key leaves it 505x250 where it was" \
            eval 'wait_for_area "$WORK/desktop.png" 2 505x250 && equals "$AREA" "$window"'
    done
    check "and it runs on" kill -0 "$APP_PID"
    shot after-keys

    # The refusal box takes the keyboard (GNOME gives it to each new window), Enter
    # dismisses it, and the window has it again: Esc reaches it.
    xdotool key ctrl+a
    xdotool type --delay 5 "http://example.org/"
    xdotool key Return
    local rows="$((x + 13)),$((y + 120)) $((x + 493)),$((y + 230))"
    check "the refusal box comes up" \
        wait_until 10 shows_error_icon "${SCREEN_WIDTH}x$((SCREEN_HEIGHT - 40))+0+40" "$rows"
    shot refusal
    xdotool key Return
    check "Enter dismisses it" wait_until 5 eval '! shows_error_icon "${SCREEN_WIDTH}x$((SCREEN_HEIGHT - 40))+0+40" "$rows"'
    xdotool key Escape
    wait_for_exit 10
    check "Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
}

# ---- sway ---------------------------------------------------------------------------

# The program's windows in sway's tree, one a line: "ID FOCUSED TYPE WIDTHxHEIGHT+X+Y".
# sway's IPC tells from outside where each is and which has the keyboard.
program_views() {
    swaymsg -t get_tree 2>/dev/null | jq -r --argjson pid "$APP_PID" '.. | objects
        | select(.pid? == $pid)
        | "\(.id) \(.focused) \(.type) \(.rect.width)x\(.rect.height)+\(.rect.x)+\(.rect.y)"'
}

# Sets VIEW to the line of the program's only window once there is exactly one.
one_view() { VIEW=$(program_views); [ -n "$VIEW" ] && [ "$(wc -l <<< "$VIEW")" = 1 ]; }

# Sets BOX to the line of a window of the program other than window $1.
other_view() { BOX=$(program_views | awk -v id="$1" '$1 != id' | head -n1); [ -n "$BOX" ]; }

# True when window $1 of the program is the one with the keyboard focus.
view_focused() { program_views | awk -v id="$1" '$1 == id && $2 == "true" { found = 1 } END { exit !found }'; }
# The window with the keyboard focus, for the record: its id, or "none".
focused_view() { program_views | awk '$2 == "true" { print $1; found = 1 } END { if (!found) print "none" }'; }

# sway_refusal ID X Y WHAT SHOT: an address outside the site typed into the address box of
# main window ID at X,Y (logical 200,40 of the client area, below the program's title bar
# of 30 and beside its border of 3), the pointer then back in the corner, and Enter: the
# refusal box comes up with the keyboard, Enter dismisses it, and the main window has the
# keyboard again. The screenshot of the box is refusal-SHOT.
sway_refusal() {
    local id=$1 x=$2 y=$3 what=$4 box
    xdotool mousemove $((x + 3 + 200)) $((y + 30 + 40)) click 1 mousemove 0 0
    xdotool key ctrl+a
    xdotool type --delay 5 "http://example.org/"
    xdotool key Return
    BOX=
    wait_until 10 other_view "$id"
    check "$what: the refusal box comes up" test -n "$BOX"
    [ -n "$BOX" ] || return
    box=${BOX%% *}
    echo "refusal box: $BOX"
    wait_until 5 view_focused "$box"
    check "$what: the refusal box has the keyboard focus" equals "$(focused_view)" "$box"
    # sway lists a window once it is mapped, and draws it at its next frame. (Its picture
    # is told by its red icon: the refusal empties the list below, which changes the
    # picture there with or without a box.)
    check "$what: the refusal box is drawn where sway says" \
        wait_until 5 shows_error_icon "$(cut -d' ' -f4 <<< "$BOX")"
    shot "refusal-$5"
    xdotool key Return # to whichever window has the keyboard
    wait_until 5 one_view
    check "$what: Enter dismissed it" equals "${VIEW%% *}" "$id"
    wait_until 5 view_focused "$id"
    check "$what: the main window has the keyboard focus again" equals "$(focused_view)" "$id"
}

sway_row() {
    # The pointer in the corner, away from where windows come up: focus follows the mouse
    # under sway, and the checks below are about the keyboard.
    xdotool mousemove 0 0
    shot desktop
    local started window id rect x y
    started=$(now_ms)
    start_app env "${app_env[@]}"
    VIEW=
    wait_until 15 one_view
    check "the main window is mapped" test -n "$VIEW"
    [ -n "$VIEW" ] || { cat "$WORK/app.log"; return; }
    echo "mapped $(($(now_ms) - started)) ms after the start: $VIEW"
    read -r id _ _ rect <<< "$VIEW"
    # A fixed-size window floats under sway (it is not tiled to fill the screen), at the
    # size of the program's own frame; sway centres it and draws no border around it.
    wait_until 5 eval 'one_view && [ "$(cut -d" " -f3,4 <<< "$VIEW")" = "floating_con 505x250+${rect#*+}" ]'
    read -r _ _ window rect <<< "$VIEW"
    check "it floats at 505x250" equals "$window ${rect%%+*}" "floating_con 505x250"
    IFS='+' read -r _ x y <<< "$rect"
    check "sway centres it" equals "$x $y" "$(((SCREEN_WIDTH - 505) / 2)) $(((SCREEN_HEIGHT - 250) / 2))"
    # And that is what is drawn: the picture differs from the empty desktop by exactly that.
    check "the window is drawn at 505x250 there" wait_for_area "$WORK/desktop.png" 10 505x250
    check "where sway says it is" equals "$AREA" "$rect"
    echo "drawn $(($(now_ms) - started)) ms after the start"
    wait_until 5 view_focused "$id"
    check "the window has the keyboard focus" view_focused "$id"
    shot window

    local list="478x108+$((x + 14))+$((y + 121))"
    import -window root "$WORK/before-fetch.png"
    xdotool key Return
    check "Enter fetches the page" wait_until 10 grep -q "^GET http://v.morvane.test/v/38/38534.shtml" "$WORK/site.log"
    check "and lists rows" wait_until 5 area_differs_from "$WORK/before-fetch.png" "$list"
    shot fetched

    # By default sway gives a new window the keyboard, and gives it back to the one before
    # when that closes.
    sway_refusal "$id" "$x" "$y" "sway's default" default
    # Then sway gives a new window of the program the keyboard only when the program asks
    # for it (xdg-activation), which it does once the window is on the screen: a request
    # for a window not mapped yet is ignored.
    swaymsg -q 'focus_on_window_activation focus'
    swaymsg -q 'no_focus [app_id="^morvane-resolver$"]'
    sway_refusal "$id" "$x" "$y" "new windows focused on request only" on-request
    xdotool key Escape
    wait_for_exit 10
    check "Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
    check "no protocol error" bash -c "! grep -qi 'protocol error' '$WORK/app.log'"
}

if [ "$E2E_DESKTOP" = weston ]; then
    wayland_row
elif [ "$E2E_DESKTOP" = sway ]; then
    sway_row
elif [ "$E2E_DESKTOP" = gnome-wayland ]; then
    gnome_wayland_row
else
    x11_row
fi
# A row that passed all it could check but could not check everything is a skip, with
# the reason.
if [ -n "${ROW_SKIP:-}" ] && [ "$E2E_FAILED" = 0 ]; then
    e2e_finish
    echo "SKIP: $ROW_SKIP"
    exit 77
fi
e2e_finish
