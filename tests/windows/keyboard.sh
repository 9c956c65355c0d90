#!/usr/bin/env bash
# The keys, from the address box where the focus starts: Enter with Ctrl fetches nothing;
# Shift+Tab reaches the check box and Space ticks it; Tab, Tab reach the button and Space
# clicks it (a fetch, dumped because the box is ticked); Tab reaches the list, where Down
# moves the selection and Enter clicks the button; Tab reaches the check box again, Space
# unticks it, and the next fetch writes no dump.
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
focus "$window"
page_requests() { grep -c "v.morvane.test" "$WORK/site.log"; }
requests_are() { [ "$(page_requests)" = "$1" ]; }
selected_is() {
    shoot "$window" windows-keys
    [ "$(selected_row_shown "$SHOTS/windows-keys.png")" = "$1" ]
}
dump="$WORK/app/山城雨夜夜雨中的山城，石阶、灯火与江上的轮渡。Palvero 出品.txt"

xdotool key ctrl+Return
sleep 1 # time for a fetch to start, were Ctrl+Enter to click
check "Ctrl+Enter fetches nothing" requests_are 0

xdotool key shift+Tab space # backwards from the address box to the check box: ticked
xdotool key Tab Tab space   # address box, button: clicked
check "Space on the button fetches the page" wait_until 10 requests_are 1
check "the check box was ticked: the dump is written" wait_until 10 test -e "$dump"
check "row 5 is selected" wait_until 10 selected_is 5
rm -f "$dump"

xdotool key Tab Down # the list: the selection moves down
check "Down in the list selects row 6" wait_until 5 selected_is 6
xdotool key Return
check "Enter in the list fetches again" wait_until 10 requests_are 2
check "and dumps again" wait_until 10 test -e "$dump"
check "row 5 is selected again" wait_until 10 selected_is 5
rm -f "$dump"

xdotool key Tab space Return # the check box: unticked; then a fetch
check "a third fetch" wait_until 10 requests_are 3
check "row 5 is selected after it" wait_until 10 selected_is 5
check "no dump with the box unticked" test ! -e "$dump"
e2e_finish
