# shellcheck shell=bash
# Checks of the main window's look from outside, for any X11 session: the icon that the
# program itself puts into _NET_WM_ICON, and the contrast of its texts in a screenshot.
# Sourced after lib.sh (they report through `check`). Positions come from the window's
# geometry and frame, so they hold under any window manager and at any scale.

LOOK_ICON_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../ui/icons/hicolor" && pwd)

# check_icon_property WINDOW_ID: _NET_WM_ICON of the window holds the program's own
# picture; every entry whose size the program ships a picture for matches it.
check_icon_property() {
    check "icon property of window $1 is the program's own picture" icon_property_matches "$1"
}

# check_contrast WINDOW_ID SCREENSHOT_PNG: the instruction line and the check box's
# text each stand out from the pixels around them by at least 4.5:1. The screenshot is
# of the whole screen (import -window root) or of the window's client area alone.
check_contrast() {
    local scale
    scale=$(device_pixel_ratio "$1")
    # Areas inside the controls, in logical pixels of the client area: the instruction
    # line, and the check box to the right of its box.
    check "instruction line reads on its ground in window $1" \
        text_contrast_at_least "$1" "$2" "$scale" 10 11 400 18 instruction
    check "check-box text reads on its ground in window $1" \
        text_contrast_at_least "$1" "$2" "$scale" 444 71 56 18 "check-box text"
    check "button text reads on the button in window $1" \
        text_contrast_at_least "$1" "$2" "$scale" 425 33 60 14 "button text"
    check "check-box text is blue in window $1" \
        blue_text_at "$1" "$2" "$scale" 444 71 56 18
}

# blue_text_at WINDOW SCREENSHOT SCALE X Y WIDTH HEIGHT: that area of the client area holds
# the strokes of a blue text (a few dozen strongly blue pixels).
blue_text_at() {
    local info left top blue
    info=$(xwininfo -id "$1")
    left=$(echo "$info" | awk '/Absolute upper-left X:/{print $4}')
    top=$(echo "$info" | awk '/Absolute upper-left Y:/{print $4}')
    if [ "$(identify -format '%w' "$2")" = "$(echo "$info" | awk '/^  Width:/{print $2}')" ]; then
        left=0
        top=0
    fi
    blue=$(convert "$2" -crop "$(awk -v s="$3" -v l="$left" -v t="$top" -v x="$4" -v y="$5" \
        -v w="$6" -v h="$7" 'BEGIN { printf "%dx%d+%d+%d", w * s, h * s, l + x * s, t + y * s }')" \
        +repage -fx 'b > 0.7 && r < 0.35 && g < 0.35' -format '%[fx:round(mean * w * h)]' info:)
    echo "  check-box text: $blue strongly blue pixels" >&2
    [ "$blue" -ge 20 ]
}

icon_property_matches() {
    local window=$1 values
    values=$(xprop -id "$window" -len 100000000 -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null |
        sed -n 's/^_NET_WM_ICON = //p')
    if [ -z "$values" ]; then
        echo "  no _NET_WM_ICON on window $window" >&2
        return 1
    fi
    echo "$values" | tr -d ' ' | tr ',' '\n' | awk -v dir="$LOOK_ICON_DIR" '
        # Premultiplied channels, so that the colour of nearly transparent pixels, which
        # the toolkit rounds, weighs as little as it shows.
        function channels(a, r, g, b) {
            return sprintf("%d %d %d %d", a, int(r * a / 255 + 0.5), int(g * a / 255 + 0.5),
                           int(b * a / 255 + 0.5))
        }
        function close_enough(x, y,    xs, ys, i) {
            split(x, xs, " ")
            split(y, ys, " ")
            for (i = 1; i <= 4; i++) {
                if (xs[i] - ys[i] > 3 || ys[i] - xs[i] > 3) return 0
            }
            return 1
        }
        # Loads the shipped picture of that size into want[], as premultiplied pixels.
        function load(size,    file, cmd, line, n, bytes, i, count, k) {
            delete want
            file = dir "/" size "x" size "/apps/morvane-resolver.png"
            if ((getline line < file) < 0) return 0
            close(file)
            cmd = "convert \"" file "\" -depth 8 rgba:- | od -An -v -tu1"
            count = 0
            k = 0
            while ((cmd | getline line) > 0) {
                n = split(line, bytes, " ")
                for (i = 1; i <= n; i++) part[k++] = bytes[i]
            }
            close(cmd)
            for (i = 0; i + 3 < k; i += 4) {
                want[count++] = channels(part[i + 3], part[i], part[i + 1], part[i + 2])
            }
            return count
        }
        { value[NR - 1] = $1 + 0 }
        END {
            pos = 0; matched = 0; wrong = 0
            while (pos + 2 <= NR) {
                w = value[pos]; h = value[pos + 1]; pos += 2
                if (w <= 0 || h <= 0 || pos + w * h > NR) {
                    print "  malformed icon entry " w "x" h > "/dev/stderr"
                    exit 1
                }
                if (w == h && load(w) == w * h) {
                    bad = 0
                    for (i = 0; i < w * h; i++) {
                        v = value[pos + i]
                        got = channels(int(v / 16777216), int(v / 65536) % 256,
                                       int(v / 256) % 256, v % 256)
                        if (!close_enough(got, want[i])) bad++
                    }
                    if (bad == 0) matched++
                    else {
                        wrong++
                        print "  " w "x" h ": " bad " pixels differ from the picture" > "/dev/stderr"
                    }
                } else {
                    print "  " w "x" h ": no picture of that size shipped, not compared" > "/dev/stderr"
                }
                pos += w * h
            }
            print "  icon entries matching the picture: " matched > "/dev/stderr"
            exit (matched > 0 && wrong == 0) ? 0 : 1
        }'
}

# text_contrast_at_least WINDOW SCREENSHOT SCALE X Y WIDTH HEIGHT WHAT: in that area of
# the client area, the most frequent colour is the ground; the pixel that stands out
# most from it is the text. Passes when that contrast is at least 4.5:1 and text is there.
text_contrast_at_least() {
    local window=$1 shot=$2 scale=$3 x=$4 y=$5 width=$6 height=$7 what=$8
    local info left top client_width shot_size crop
    info=$(xwininfo -id "$window")
    left=$(echo "$info" | awk '/Absolute upper-left X:/{print $4}')
    top=$(echo "$info" | awk '/Absolute upper-left Y:/{print $4}')
    client_width=$(echo "$info" | awk '/^  Width:/{print $2}')
    shot_size=$(identify -format '%w' "$shot")
    if [ "$shot_size" = "$client_width" ]; then
        left=0
        top=0
    fi
    crop=$(awk -v s="$scale" -v l="$left" -v t="$top" -v x="$x" -v y="$y" -v w="$width" \
        -v h="$height" 'BEGIN { printf "%dx%d+%d+%d", w * s, h * s, l + x * s, t + y * s }')
    convert "$shot" -crop "$crop" +repage -depth 8 txt:- | awk -v what="$what" -v s="$scale" '
        function linear(c) {
            c /= 255
            return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4
        }
        function luminance(rgb,    p) {
            split(rgb, p, ",")
            return 0.2126 * linear(p[1]) + 0.7152 * linear(p[2]) + 0.0722 * linear(p[3])
        }
        function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }
        NR > 1 {
            match($0, /\([0-9]+,[0-9]+,[0-9]+/)
            rgb = substr($0, RSTART + 1, RLENGTH - 1)
            count[rgb]++
            total++
        }
        END {
            for (c in count) if (count[c] > most) { most = count[c]; ground = c }
            g = luminance(ground)
            best = 1
            for (c in count) {
                r = ratio(luminance(c), g)
                if (r > best) { best = r; ink = c }
                if (r >= 1.5) inked += count[c]
            }
            printf "  %s (scale %s): ground (%s), text (%s), contrast %.2f:1, %d of %d pixels inked\n",
                what, s, ground, ink, best, inked, total > "/dev/stderr"
            # A line of text inks far more than a few stray pixels.
            exit (best >= 4.5 && inked >= 20 * s * s) ? 0 : 1
        }'
}

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds, at most
# SECONDS long; fails when it never did.
wait_until() {
    local limit=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -lt "$limit" ] || return 1
        sleep 0.05
    done
}

# start_xwayland_desktop: a Wayland compositor as a window of the X server, with its own X
# window manager for X programs on its X display (Xwayland, started on the first
# connection). Sets XWAYLAND_DISPLAY and WM_PID (so that lib.sh's clean-up ends it).
start_xwayland_desktop() {
    export XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # No on-screen keyboard; no panel, whose launcher would start a terminal on a stray
    # click into the corner.
    printf '[input-method]\npath=/bin/true\n[shell]\npanel-position=none\n' > "$WORK/weston.ini"
    weston --backend=x11-backend.so --use-pixman --socket=morvane-e2e-x --xwayland \
        --width="$SCREEN_WIDTH" --height="$SCREEN_HEIGHT" --config="$WORK/weston.ini" \
        --idle-time=0 > "$WORK/weston.log" 2>&1 &
    WM_PID=$!
    wait_until 10 grep -q 'xserver listening on display' "$WORK/weston.log" ||
        { echo "the compositor opened no X display" >&2; cat "$WORK/weston.log" >&2; return 1; }
    XWAYLAND_DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WORK/weston.log" | head -n1)
    # Its desktop is drawn once the background is there (the picture fades in).
    wait_until 10 compositor_shows_desktop
}

compositor_shows_desktop() {
    import -window root "$WORK/root.png" 2>/dev/null &&
        [ "$(convert "$WORK/root.png" -format '%[fx:p{700,400}.r>0]' info:)" = 1 ]
}

# The window that has the keyboard focus on the current display (empty when none).
focused_window() { xdotool getwindowfocus 2>/dev/null; }

# start_sway_desktop: sway, a tiling Wayland compositor, as a window of the X server (its
# X11 backend, rendering in software), on an output the size of the screen, with no bar and
# no wallpaper, the program's windows floating. Sets SWAY_WAYLAND_SOCKET (an absolute path, so that the program keeps its
# own runtime folder), SWAYSOCK (for swaymsg) and WM_PID (so that lib.sh's clean-up ends it).
start_sway_desktop() {
    local runtime="$WORK/sway-runtime" as_user=()
    mkdir -m 700 "$runtime"
    # The program's windows float: tiled, they would sit in the middle of a tile with
    # sway's title bar above it, and a tile may be smaller than the fixed-size window.
    cat > "$runtime/config" <<CONFIG
output * mode ${SCREEN_WIDTH}x${SCREEN_HEIGHT} position 0 0
for_window [app_id="^morvane-resolver\$"] floating enable
CONFIG
    # sway refuses to run as root (it checks that it could not become root again): as root
    # it runs as nobody, who then owns its runtime folder and may pass through the work one.
    if [ "$(id -u)" = 0 ]; then
        chmod o+x "$WORK"
        chown -R 65534:65534 "$runtime"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    # A session of its own, so that the clean-up ends it with all it started.
    env -u WAYLAND_DISPLAY -u SWAYSOCK HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
        XDG_CONFIG_HOME="$runtime" WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 \
        setsid "${as_user[@]}" sway --config "$runtime/config" > "$WORK/sway.log" 2>&1 &
    WM_PID=$!
    local started
    started=$(date +%s%N)
    wait_until 10 eval 'SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1); [ -S "$SWAYSOCK" ]' ||
        { echo "sway opened no IPC socket" >&2; cat "$WORK/sway.log" >&2; return 1; }
    export SWAYSOCK
    SWAY_WAYLAND_SOCKET=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
    [ -S "$SWAY_WAYLAND_SOCKET" ] || { echo "sway opened no Wayland socket" >&2; return 1; }
    # Serving once its output has the screen's size (the configuration is applied when the
    # output comes up).
    wait_until 10 sway_output_is "${SCREEN_WIDTH}x${SCREEN_HEIGHT}" ||
        { echo "sway's output never became ${SCREEN_WIDTH}x${SCREEN_HEIGHT}" >&2; return 1; }
    # And once it has drawn its background over all of it (at first only over the size
    # its X window had).
    wait_until 10 sway_background_everywhere ||
        { echo "sway's background never covered the screen" >&2; return 1; }
    echo "  sway serves $((($(date +%s%N) - started) / 1000000)) ms after its start" >&2
}

sway_output_is() {
    [ "$(swaymsg -t get_outputs 2>/dev/null | jq -r '.[0] | "\(.rect.width)x\(.rect.height)"')" = "$1" ]
}

# True when the top-left and bottom-right pixels of the screen are both sway's background
# (the same colour, not the X server's black).
sway_background_everywhere() {
    import -window root "$WORK/root.png" 2>/dev/null &&
        [ "$(convert "$WORK/root.png" -format "%[fx:p{0,0}.r > 0 && p{0,0} == p{$((SCREEN_WIDTH - 1)),$((SCREEN_HEIGHT - 1))}]" info:)" = 1 ]
}
