#!/usr/bin/env bash
# Type an address and press Enter with "调试输出" ticked: the page comes through the
# system proxy, the rows are shown with row 5 selected, and the dump file beside the
# .exe holds exactly the rows' bytes with CR LF line ends.
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
shoot "$window" windows-before
find_list "$SHOTS/windows-before.png" 1

click_client "$window" 428 80 # the check box "调试输出"
click_client "$window" 200 40 # a left press empties the address box
focus "$window"
xdotool type --delay 5 "http://v.morvane.test/v/12/12345.shtml"
xdotool key Return

title="Twelve Bridges"
description="A city walk across twelve bridges, one part per bridge. Published by Palvero."
dump="$WORK/app/$title$description.txt"
check "the dump file is written beside the program" wait_until 10 test -e "$dump"
check "the page was fetched with HTTP/1.0 through the proxy (only what was typed)" \
    wait_until 5 file_has_line "$WORK/site.log" "^GET http://v.morvane.test[:0-9]*/v/12/12345.shtml HTTP/1.0$"

expected="$WORK/expected.txt"
{
    printf '%s%s\r\n' "$title" "$description"
    for i in $(seq 1 12); do printf '%s\r\n' $((1048576 * (i + 3))); done
    for i in $(seq 1 12); do printf 'http://media.morvane.test:8080/v/12345/%s.flv\r\n' "$i"; done
} > "$expected"
check "the dump holds exactly the rows" cmp "$dump" "$expected"

# The list is drawn once the click's handler has returned.
row_five_selected() {
    shoot "$window" windows-rows
    [ "$(selected_row_shown "$SHOTS/windows-rows.png")" = 5 ]
}
check "row 5 is selected" wait_until 10 row_five_selected
check "the rows are red" area_has_colour "$SHOTS/windows-rows.png" 12 92 300 40 "#FF0000"
e2e_finish
