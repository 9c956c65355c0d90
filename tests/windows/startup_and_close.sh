#!/usr/bin/env bash
# The Windows program starts under Wine: its window has the title, the outer size
# 505x250 and stands centred on the screen; Esc closes it and the program exits with 0.
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
echo "  the window was shown $((($(now_us) - APP_STARTED) / 1000)) ms after the start" >&2

check "the title" equals "$(xdotool getwindowname "$window")" \
    "Morvane视频地址解析器 - Palvero[palvero.example]"
window_geometry "$window"
check "the outer size, frame included" equals "${WIN_W}x${WIN_H}" "505x250"
check "centred on the screen" equals "$WIN_X,$WIN_Y" \
    "$(((SCREEN_WIDTH - 505) / 2)),$(((SCREEN_HEIGHT - 250) / 2))"
check "the probe asked the check page through the system proxy" \
    wait_until 5 file_has_line "$WORK/site.log" "^GET http://www.msftconnecttest.com[:0-9]*/connecttest.txt HTTP/1.0$"
shoot "$window" windows-start
find_list "$SHOTS/windows-start.png" 1
check "the labels' text is black" \
    area_has_colour "$SHOTS/windows-start.png" 12 12 390 16 "#000000"
check "the check box's text is blue" \
    area_has_colour "$SHOTS/windows-start.png" 436 72 60 16 "#0000FF"
box_white_with_black_text() {
    area_has_colour "$SHOTS/windows-start.png" 12 32 390 16 "#FFFFFF" &&
        area_has_colour "$SHOTS/windows-start.png" 12 32 390 16 "#000000"
}
check "the address box is white with black text" box_white_with_black_text

focus "$window"
xdotool key Escape
pressed=$(now_us)
wait_for_exit 10
echo "  the program ended $((($(now_us) - pressed) / 1000)) ms after Esc" >&2
check "Esc ends the program" equals "$EXIT_CODE" 0
e2e_finish
