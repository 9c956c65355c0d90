#!/usr/bin/env bash
# An address outside the site: the refusal box (empty title, the message in Chinese),
# nothing fetched, the list left empty; Enter dismisses the box and the program runs on.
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
xdotool key Return
box=$(message_box)
check "the refusal box comes up" test -n "$box"
check "its title is empty" equals "$(xdotool getwindowname "$box" 2> /dev/null)" ""
[ -n "$box" ] && shoot "$box" windows-refusal-box
# The box disables the main window: Esc sent to it closes nothing.
xdotool windowfocus "$window" 2> /dev/null
xdotool key Escape
sleep 0.5 # time for a close to happen, were the window taking keys
check "the main window takes no keys while the box is up" window_viewable "$window"
check "and the box is still up" window_viewable "$box"
focus "$box"
xdotool key Return
check "Enter closes the box" wait_until 10 bash -c "! xwininfo -id $box 2> /dev/null | grep -q IsViewable"
check "no page was requested" bash -c "! grep -v connecttest '$WORK/site.log'"
shoot "$window" windows-after-refusal
check "the result list is empty" list_is_blank "$SHOTS/windows-after-refusal.png"
check "the program is still running" kill -0 "$APP_PID"
e2e_finish
