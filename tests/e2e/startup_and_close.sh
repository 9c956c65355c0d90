#!/usr/bin/env bash
# Start-up with the Internet reachable: the window opens centred at its outer size with
# its title, and Esc ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_setup
start_app

window=$(main_window)
require_main_window "$window"

# The window manager frames the window after it is mapped and tells it the frame's size;
# the window then places itself once more if it guessed the frame wrong.
outer_geometry() {
    local left right top bottom
    read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    eval "$(xdotool getwindowgeometry --shell "$window")"
    client_position "$window"
    OUTER="$((WIDTH + left + right))x$((HEIGHT + top + bottom))+$((CLIENT_X - left))+$((CLIENT_Y - top))"
}
expected="505x250+$(((SCREEN_WIDTH - 505) / 2))+$(((SCREEN_HEIGHT - 250) / 2))"
outer_is_expected() { outer_geometry && [ "$OUTER" = "$expected" ]; }
check "the window manager framed it" wait_until 10 frame_extents_set "$window"
poll 5 outer_is_expected || true
outer_geometry
read -r width height x y <<< "$(tr 'x+' '  ' <<< "$OUTER")"
check "outer width is 505" equals "$width" 505
check "outer height is 250" equals "$height" 250
check "centred horizontally" equals "$x" "$(((SCREEN_WIDTH - 505) / 2))"
check "centred vertically" equals "$y" "$(((SCREEN_HEIGHT - 250) / 2))"
check "title" equals "$(xdotool getwindowname "$window")" \
    "Morvane视频地址解析器 - Palvero[palvero.example]"
poll 5 has_focus "$window" || true
check "the window has the keyboard focus" equals "$(xdotool getwindowfocus)" "$window"
check "the probe asked the stand-in site" grep -q "^GET http://www.msftconnecttest.com/connecttest.txt " "$WORK/site.log"

xdotool windowactivate --sync "$window" key Escape
wait_for_exit 10
check "Esc ends the program with exit code 0" equals "$EXIT_CODE" 0
e2e_finish
