#!/usr/bin/env bash
# With a site whose pages trickle in: the pointer over the window is the busy one while
# the fetch blocks the program and the ordinary one after it; Esc and Enter pressed
# during a fetch wait until it ends, then the window closes, the queued Enter fetches
# nothing more, and the program ends with exit code 0.
source "$(dirname "$0")/lib.sh"
windows_setup
"$MORVANE_TRICKLE_SITE" --port-file "$WORK/trickle.port" --log "$WORK/trickle.log" \
    --drip-ms 200 &
TRICKLE_PID=$!
trap 'kill $TRICKLE_PID 2> /dev/null; windows_cleanup' EXIT
wait_until 10 test -s "$WORK/trickle.port"
set_proxy "127.0.0.1:$(cat "$WORK/trickle.port")"
start_app
window=$(main_window)
require_main_window "$window"
shoot "$window" windows-slow-before
find_list "$SHOTS/windows-slow-before.png" 1
pointer_now() { "$MORVANE_POINTER_IMAGE"; }
pointer_is() { [ "$(pointer_now)" = "$1" ]; }
page_requests() { grep -c "slow" "$WORK/trickle.log"; }

click_client "$window" 200 40 # empties the address box
focus "$window"
xdotool type --delay 5 "http://v.morvane.test/v/1/slow"
xdotool mousemove --window "$window" $((CLIENT_X + 250)) $((CLIENT_Y + 150)) # over the list
sleep 0.3 # the window sets the list's pointer as the pointer arrives
ordinary=$(pointer_now)
xdotool key Return
check "the page is being fetched" wait_until 10 bash -c "grep -q slow '$WORK/trickle.log'"
check "the busy pointer during the fetch" wait_until 2 bash -c "[ \"\$('$MORVANE_POINTER_IMAGE')\" != '$ordinary' ]"
check "the ordinary pointer after the fetch" wait_until 20 pointer_is "$ordinary"

xdotool key Return
check "a second fetch starts" wait_until 10 bash -c "[ \$(grep -c slow '$WORK/trickle.log') = 2 ]"
xdotool key Escape Return # both wait in the queue until the fetch ends
wait_for_exit 20
check "the program ends with exit code 0 once the fetch is over" equals "$EXIT_CODE" 0
check "the Enter queued behind Esc fetched nothing" equals "$(page_requests)" 2
e2e_finish
