#!/usr/bin/env bash
# An address outside the site: the refusal box, nothing fetched, the list left empty.
source "$(dirname "$0")/lib.sh"
e2e_setup
start_app
window=$(main_window)
require_main_window "$window"

xdotool windowactivate --sync "$window"
click_control "$window" address # a left press empties the address box
xdotool type --delay 5 "http://www.example.test/v/1/1.shtml"
xdotool key Return

box=$(message_box)
check "the refusal box comes up" test -n "$box"
check "its title is empty" title_is_empty "$box"
xdotool windowactivate --sync "$box" key Return
check "Enter closes the box" wait_until 10 window_gone "$box"

check "nothing but the probe was requested" equals "$(grep -c . "$WORK/site.log")" 1
check "the result list is empty" list_is_blank "$window"
check "the program is still running" kill -0 "$APP_PID"
e2e_finish
