# Shared set-up of the end-to-end checks: a real X server (Xvfb) with a window manager
# (openbox unless E2E_DESKTOP names another: xfwm4, fluxbox, none, or weston for a Wayland
# compositor running as a window of the X server), the stand-in site as the proxy, the real program copied into a temporary
# folder (so that its debug dumps land there), and a stand-in for the desktop's opener
# first in PATH. Each check script sources this file, calls e2e_setup, then uses
# start_app, the helpers below and check, and ends with e2e_finish.
#
# Needs: MORVANE_APP, MORVANE_SITE, MORVANE_SITE_ROOT in the environment (CTest sets them).

set -u

E2E_PASSED=0
E2E_FAILED=0
SCREEN_WIDTH=${SCREEN_WIDTH:-1024}
SCREEN_HEIGHT=${SCREEN_HEIGHT:-768}
E2E_DESKTOP=${E2E_DESKTOP:-openbox}

check() { # check "what" command...
    local what=$1
    shift
    if "$@"; then
        E2E_PASSED=$((E2E_PASSED + 1))
        echo "PASS: $what"
    else
        E2E_FAILED=$((E2E_FAILED + 1))
        echo "FAIL: $what"
    fi
}

equals() { [ "$1" = "$2" ] || { echo "  expected: $2" >&2; echo "  actual:   $1" >&2; return 1; }; }

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# poll SECONDS command...: runs the command every 50 ms until it succeeds (true) or
# SECONDS have passed (false, after one last try). Silent: for conditions whose absence
# the caller reports itself. The 50 ms pause is the polling interval, not a wait for
# something to happen.
poll() {
    local deadline
    deadline=$(($(now_us) + $1 * 1000000))
    shift
    while :; do
        "$@" && return 0
        [ "$(now_us)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# wait_until SECONDS command...: as poll, but a time-out fails the test with a FAIL: line
# that names the condition.
wait_until() {
    local limit=$1
    shift
    poll "$limit" "$@" && return 0
    echo "FAIL: still not true after $limit s: $*"
    return 1
}

e2e_cleanup() {
    local pid
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null
    [ -n "${SITE_PID:-}" ] && kill "$SITE_PID" 2>/dev/null
    [ -n "${WM_PID:-}" ] && { kill -- -"$WM_PID" 2>/dev/null || kill "$WM_PID" 2>/dev/null; }
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    # What has not ended 5 s after being asked gets SIGKILL, so that a process that hangs
    # on its way out cannot hold the test until CTest's time-out.
    for pid in ${APP_PID:-} ${SITE_PID:-} ${WM_PID:-} ${XVFB_PID:-}; do
        poll 5 process_gone "$pid" && continue
        echo "  $(ps -o comm= -p "$pid" 2>/dev/null) ($pid) did not end when asked: killed" >&2
        kill -KILL -- -"$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    [ -n "${WORK:-}" ] && [ -z "${E2E_KEEP:-}" ] && rm -rf "$WORK"
}

# require COMMAND PACKAGE: ends the check as skipped (exit code 77, which CTest reports as
# "Not Run") when COMMAND is not installed, naming the package that brings it. A path
# instead of a command is a file that must exist (a toolkit plug-in, for one).
require() {
    if [[ $1 == /* ]]; then
        [ -e "$1" ] && return 0
    else
        command -v "$1" > /dev/null && return 0
    fi
    echo "SKIP: $1 is not installed (Debian package $2); scripts/setup.sh installs it"
    exit 77
}

# The tools every check drives the program with.
require_common_tools() {
    require Xvfb xvfb
    require xdotool xdotool
    require xprop x11-utils
    require xwininfo x11-utils
    require import imagemagick
    require convert imagemagick
}

e2e_setup() {
    require_common_tools
    WORK=$(mktemp -d)
    trap e2e_cleanup EXIT
    mkdir -p "$WORK/app" "$WORK/bin" "$WORK/home"
    cp "$MORVANE_APP" "$WORK/app/morvane-resolver"
    APP="$WORK/app/morvane-resolver"

    cat > "$WORK/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s' "\$#" > "$WORK/opened.count"
printf '%s' "\$1" > "$WORK/opened.part" && mv "$WORK/opened.part" "$WORK/opened"
SCRIPT
    chmod +x "$WORK/bin/xdg-open"

    # -noreset: by default the server resets whenever its last client leaves, and a
    # client that connects meanwhile is refused; the checks' short-lived clients (xprop,
    # xdotool) leave often, and the window manager or the program, starting at that
    # moment, found no display.
    Xvfb -displayfd 1 -screen 0 "${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" -nolisten tcp -noreset \
        > "$WORK/display" 2> "$WORK/xvfb.log" &
    XVFB_PID=$!
    wait_until 10 test -s "$WORK/display"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    start_desktop

    "$MORVANE_SITE" --root "$MORVANE_SITE_ROOT" --port-file "$WORK/site.port" \
        --log "$WORK/site.log" 2> "$WORK/site.err" &
    SITE_PID=$!
    wait_until 10 test -s "$WORK/site.port"
    PROXY="http://127.0.0.1:$(cat "$WORK/site.port")"
}

# Starts the window manager or compositor named by E2E_DESKTOP and waits until it serves.
start_desktop() {
    case $E2E_DESKTOP in
    none) return ;;
    weston)
        require weston weston
        require /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so qt6-wayland
        # Its own runtime folder (0700, as the protocol's library insists), its socket there.
        export XDG_RUNTIME_DIR="$WORK/runtime"
        WESTON_SOCKET=morvane-e2e
        mkdir -m 700 "$XDG_RUNTIME_DIR"
        # No on-screen keyboard popping up over the screenshots when a text box has focus.
        printf '[input-method]\npath=/bin/true\n' > "$WORK/weston.ini"
        weston --backend=x11-backend.so --use-pixman --socket="$WESTON_SOCKET" \
            --width="$SCREEN_WIDTH" --height="$SCREEN_HEIGHT" --config="$WORK/weston.ini" \
            --idle-time=0 > "$WORK/weston.log" 2>&1 &
        WM_PID=$!
        # Ready once its shell has drawn the panel and the background and the picture
        # stays still (the desktop fades in).
        rm -f "$WORK/root-before.png"
        poll 15 weston_desktop_drawn ||
            echo "  weston's picture still changing after 15 s; going on" >&2
        return
        ;;
    openbox)
        require openbox openbox
        HOME="$WORK/home" openbox > "$WORK/wm.log" 2>&1 &
        ;;
    xfwm4)
        require xfwm4 xfwm4
        require dbus-run-session dbus
        # Its settings come over D-Bus: without a session bus it waits half a minute first.
        # A process group of its own, so that the bus and what it started end with it.
        HOME="$WORK/home" setsid dbus-run-session -- xfwm4 --compositor=off > "$WORK/wm.log" 2>&1 &
        ;;
    fluxbox)
        require fluxbox fluxbox
        # Its style's wallpaper needs a helper that is not installed, and the failure comes
        # up as a message window that takes the focus: no wallpaper.
        mkdir -p "$WORK/home/.fluxbox"
        echo 'background: none' > "$WORK/home/.fluxbox/overlay"
        HOME="$WORK/home" fluxbox > "$WORK/wm.log" 2>&1 &
        ;;
    *) echo "unknown desktop: $E2E_DESKTOP" >&2; exit 2 ;;
    esac
    WM_PID=$!
    # Generous: it matters only when the window manager never comes up, and then the
    # time it took is printed.
    local started
    started=$(now_us)
    wait_until 60 window_manager_serves
    echo "  $E2E_DESKTOP serves $((($(now_us) - started) / 1000)) ms after its start" >&2
}

# True once a window manager has announced itself on the root window.
window_manager_serves() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# True once weston's socket is there and two screenshots taken 100 ms apart both show
# the panel and the background and are the same. The 100 ms pause is the interval over
# which "still" is judged: the fade-in has no other sign.
weston_desktop_drawn() {
    [ -S "$XDG_RUNTIME_DIR/$WESTON_SOCKET" ] || return 1
    sleep 0.1
    import -window root "$WORK/root.png" 2>/dev/null || return 1
    if [ -e "$WORK/root-before.png" ] &&
        [ "$(convert "$WORK/root.png" -format '%[fx:p{5,5}.r>0 && p{700,400}.r>0]' info:)" = 1 ] &&
        [ "$(compare -metric AE "$WORK/root.png" "$WORK/root-before.png" null: 2>&1)" = 0 ]; then
        return 0
    fi
    mv "$WORK/root.png" "$WORK/root-before.png"
    return 1
}

# start_app [prefix command...]: starts the program in the background, with the
# stand-in site as its proxy unless NO_PROXY_FOR_APP=1, and none of the session settings
# of the shell the tests run from (a row sets its own).
start_app() {
    local proxy_env=(http_proxy="$PROXY")
    [ "${NO_PROXY_FOR_APP:-0}" = 1 ] && proxy_env=()
    env -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u HTTP_PROXY -u ALL_PROXY \
        -u NO_PROXY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE \
        -u XDG_CURRENT_DESKTOP -u KDE_SESSION_VERSION -u KDE_FULL_SESSION -u QT_STYLE_OVERRIDE \
        HOME="$WORK/home" PATH="$WORK/bin:$PATH" \
        "${proxy_env[@]}" "$@" "$APP" > "$WORK/app.log" 2>&1 &
    APP_PID=$!
}

# Waits at most $1 seconds for the program to end and sets EXIT_CODE (124 when it is
# still running). Not in a subshell: only this shell can wait for its child.
wait_for_exit() {
    if ! poll "$1" process_gone "$APP_PID"; then
        EXIT_CODE=124
        return
    fi
    EXIT_CODE=0
    wait "$APP_PID" || EXIT_CODE=$?
    APP_PID=
}

# True when both title properties of window $1 are present and zero length.
title_is_empty() {
    local properties
    properties=$(xprop -id "$1" _NET_WM_NAME WM_NAME)
    [ "$properties" = "$(printf '_NET_WM_NAME(UTF8_STRING) = \nWM_NAME(STRING) = ')" ] ||
        { echo "  title properties: $properties" >&2; return 1; }
}

# The client area's absolute position: sets CLIENT_X and CLIENT_Y.
client_position() {
    CLIENT_X=$(xwininfo -id "$1" | awk '/Absolute upper-left X:/{print $4}')
    CLIENT_Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y:/{print $4}')
}

# True once process $1 has ended (or is a zombie waiting for this shell).
process_gone() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]
}

# The main window's id, once it is mapped (empty after 30 s without it).
main_window() { timeout 30 xdotool search --sync --onlyvisible --name 'Morvane视频地址解析器' 2>/dev/null | head -n1; }

# require_main_window ID: checks that the main window is mapped; without it the rest of a
# script has nothing to drive, so it ends there (as failed), showing what the program said.
require_main_window() {
    check "the main window is mapped" test -n "$1"
    [ -n "$1" ] && return 0
    sed 's/^/  program: /' "$WORK/app.log" >&2
    e2e_finish
    exit 1
}

# Prints the id of a visible window of the program whose title is empty (a message box);
# false when there is none.
find_message_box() {
    local id
    for id in $(xdotool search --onlyvisible --class morvane-resolver 2>/dev/null); do
        if [ -z "$(xdotool getwindowname "$id" 2>/dev/null)" ] &&
            [ "$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/{print $2}')" -gt 50 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# The id of the message box once one is shown (empty after 10 s without it).
message_box() { poll 10 find_message_box; }

# True while window $1 is mapped and viewable; false once it is unmapped or destroyed.
window_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
window_gone() { ! window_viewable "$1"; }

# True when no window of the program is shown.
no_window_shown() { [ -z "$(xdotool search --onlyvisible --class morvane-resolver 2>/dev/null)" ]; }

# True once window $1 has the keyboard focus.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# True once the window manager has told window $1 the size of its frame.
frame_extents_set() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }

# True once some client owns the CLIPBOARD selection and hands over its text.
clipboard_owned() { xclip -o -selection clipboard > /dev/null 2>&1; }

# True once file $1 has a line matching the regular expression $2.
file_has_line() { grep -q -- "$2" "$1" 2>/dev/null; }

# Mouse actions at a point of a window's client area, in device pixels.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }
double_click_at() { xdotool mousemove --window "$1" "$2" "$3" click --repeat 2 --delay 60 1; }

# The main window's layout. Its outer size (frame included) is 505x250 logical pixels;
# the controls sit in its client area at these places ("left top width height", logical
# pixels from the client area's top-left corner), as the window lays them out.
MAIN_OUTER_WIDTH=505
declare -A CONTROL=(
    [instruction]="10 10 400 20"
    [address]="10 30 400 20"
    [button]="420 30 70 20"
    [caption]="10 70 400 20"
    [checkbox]="420 70 80 20"
    [list]="10 90 480 110"
)
# The check box's indicator, from its left edge; a point inside the list's first row,
# below its top edge (rows are a text line tall, far more than this).
CHECKBOX_INDICATOR_X=8
LIST_FIRST_ROW_Y=8

# Device pixels per logical pixel of window $1: its outer width (client area plus the
# frame the window manager reports) over 505. 1 unless a scale factor is set.
device_pixel_ratio() {
    local width left=0 right=0 extents
    width=$(xwininfo -id "$1" | awk '/^  Width:/{print $2}')
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
    if [ -n "$extents" ]; then
        left=${extents%%,*}
        right=$(echo "$extents" | cut -d, -f2 | tr -d ' ')
    fi
    awk -v w="$width" -v l="$left" -v r="$right" -v logical="$MAIN_OUTER_WIDTH" \
        'BEGIN { printf "%.4f", (w + l + r) / logical }'
}

# control_point WINDOW CONTROL [X Y]: sets POINT_X and POINT_Y to the point X Y (logical
# pixels from the control's top-left corner; its centre when not given) of a control of
# CONTROL, in device pixels from the client area's top-left corner.
control_point() {
    local -a box
    read -r -a box <<< "${CONTROL[$2]:?unknown control $2}"
    local x=$((box[0] + ${3:-$((box[2] / 2))})) y=$((box[1] + ${4:-$((box[3] / 2))}))
    read -r POINT_X POINT_Y < <(awk -v s="$(device_pixel_ratio "$1")" -v x="$x" -v y="$y" \
        'BEGIN { printf "%d %d\n", x * s + 0.5, y * s + 0.5 }')
}

# control_area WINDOW CONTROL INSET: the control's rectangle shrunk by INSET logical
# pixels on each side, as an ImageMagick crop geometry in device pixels of the client area.
control_area() {
    local -a box
    read -r -a box <<< "${CONTROL[$2]:?unknown control $2}"
    awk -v s="$(device_pixel_ratio "$1")" -v l="${box[0]}" -v t="${box[1]}" -v w="${box[2]}" \
        -v h="${box[3]}" -v i="$3" 'BEGIN { printf "%dx%d+%d+%d\n", (w - 2 * i) * s + 0.5,
            (h - 2 * i) * s + 0.5, (l + i) * s + 0.5, (t + i) * s + 0.5 }'
}

# click_control WINDOW CONTROL [BUTTON [X Y]]: a click of BUTTON (default 1, left) on a
# control, at its centre or at X Y logical pixels from its top-left corner.
click_control() {
    control_point "$1" "$2" "${4:-}" "${5:-}"
    click_at "$1" "$POINT_X" "$POINT_Y" "${3:-1}"
}

# double_click_control WINDOW CONTROL [X Y]: a left double-click on a control.
double_click_control() {
    control_point "$1" "$2" "${3:-}" "${4:-}"
    double_click_at "$1" "$POINT_X" "$POINT_Y"
}

# move_to_control WINDOW CONTROL: the pointer to the control's centre.
move_to_control() {
    control_point "$1" "$2"
    xdotool mousemove --window "$1" "$POINT_X" "$POINT_Y"
}

# True when the inside of the result list (5 logical pixels in from its edges) of window
# $1 is all white: no row drawn, none selected.
list_is_blank() {
    local shot="$WORK/list-$1.png" colours
    # Without a window id, import would wait for the user to pick a window.
    [ -n "$1" ] || return 1
    import -window "$1" "$shot" 2>/dev/null || return 1
    colours=$(convert "$shot" -crop "$(control_area "$1" list 5)" +repage -unique-colors \
        -depth 8 txt:- | awk 'NR > 1 { print $3 }')
    [ "$colours" = "#FFFFFF" ]
}
list_has_rows() { ! list_is_blank "$1"; }

# Waits until file $1 exists (at most $2 seconds).
wait_for_file() { poll "$2" test -e "$1"; }

e2e_finish() {
    echo "$E2E_PASSED passed, $E2E_FAILED failed"
    [ "$E2E_FAILED" -eq 0 ]
}
