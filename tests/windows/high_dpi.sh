#!/usr/bin/env bash
# At 144 dots per inch (150 %) the window grows with them: 758x375 outer, centred, its
# controls and text drawn at that size rather than stretched.
source "$(dirname "$0")/lib.sh"
WINDOWS_DPI=144
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
window_geometry "$window"
check "the outer size at 150 %" equals "${WIN_W}x${WIN_H}" "758x375"
check "centred on the screen" equals "$WIN_X,$WIN_Y" \
    "$(((SCREEN_WIDTH - 758) / 2)),$(((SCREEN_HEIGHT - 375) / 2))"
shoot "$window" windows-144dpi
find_list "$SHOTS/windows-144dpi.png" 1.5
# The list's frame runs from client y 135 to 299 (90 and 110 times 1.5).
check "the list is laid out at 150 %" equals "$((LIST_BOTTOM - LIST_TOP + 1))" 165
focus "$window"
xdotool key alt+F4
wait_for_exit 10
check "Alt+F4 ends the program" equals "$EXIT_CODE" 0
e2e_finish
