#!/usr/bin/env bash
# The keys: Enter with Ctrl fetches nothing; Shift+Tab from the address box reaches the
# check box and Space ticks it; Tab from the address box reaches the button and Space
# clicks it (a fetch, dumped because the box is ticked); Enter in the result list clicks
# the button too.
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
focus "$window"
page_requests() { grep -c "v.morvane.test" "$WORK/site.log"; }
dump="$WORK/app/山城雨夜夜雨中的山城，石阶、灯火与江上的轮渡。Palvero 出品.txt"

xdotool key ctrl+Return
sleep 1 # time for a fetch to start, were Ctrl+Enter to click
check "Ctrl+Enter fetches nothing" equals "$(page_requests)" 0

xdotool key shift+Tab space # to the check box (backwards from the address box), ticked
xdotool key Tab Tab space   # address box, button: clicked
check "Space on the button fetches the page" \
    wait_until 10 file_has_line "$WORK/site.log" "^GET http://v.morvane.test[:0-9]*/v/38/38534.shtml"
check "the check box was ticked: the dump is written" wait_until 10 test -e "$dump"
rm -f "$dump"

xdotool key Tab Return # to the list: Enter there clicks the button
check "Enter in the list fetches again" wait_until 10 bash -c "[ \$(grep -c v.morvane.test '$WORK/site.log') = 2 ]"
check "and dumps again" wait_until 10 test -e "$dump"
e2e_finish
