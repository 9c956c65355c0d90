#!/usr/bin/env bash
# An address outside the site, Enter pressed in the check box: the refusal box (empty
# title, the message in Chinese), nothing fetched, the list left empty; Enter dismisses
# the box, the program runs on, and the focus is back in the check box (Space ticks it,
# so the next fetch writes its dump).
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
shoot "$window" windows-before
find_list "$SHOTS/windows-before.png" 1
click_client "$window" 200 40 # a left press empties the address box
focus "$window"
xdotool type --delay 5 "http://www.example.test/v/1/1.shtml"
xdotool key Tab Tab Tab Return # from the check box
message=$(message_box)
check "the refusal box comes up" test -n "$message"
check "its title is empty" equals "$(xdotool getwindowname "$message" 2> /dev/null)" ""
[ -n "$message" ] && shoot "$message" windows-refusal-box
# The box disables the main window: a click on its button does nothing, now or later.
click_client "$window" 455 40
sleep 0.5 # time for a click to be handled, were the window taking it
check "the box is still the only one" equals "$(message_box_count)" 1
focus "$message"
sleep 0.3 # Wine activates the box on the focus event
xdotool key Return
check "Enter closes the box" wait_until 10 bash -c "! xwininfo -id $message 2> /dev/null | grep -q IsViewable"
sleep 0.5 # time for a second box to come, were the click on the main window handled
check "no box comes after it" equals "$(message_box_count)" 0
check "no page was requested" bash -c "! grep -v connecttest '$WORK/site.log'"
shoot "$window" windows-after-refusal
check "the result list is empty" list_is_blank "$SHOTS/windows-after-refusal.png"
check "the program is still running" kill -0 "$APP_PID"

focus "$window"
xdotool key space # the check box has the focus again: ticked
click_client "$window" 200 40
xdotool type --delay 5 "http://v.morvane.test/v/12/12345.shtml"
xdotool key Return
check "the focus went back to the check box: the next fetch writes its dump" wait_until 10 \
    test -e "$WORK/app/Twelve BridgesA city walk across twelve bridges, one part per bridge. Published by Palvero..txt"
e2e_finish
