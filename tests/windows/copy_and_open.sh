#!/usr/bin/env bash
# After a fetch of the example page (GBK): a right press hands the selected row, not the
# pressed one, to the desktop's opener (Wine passes ShellExecute of a web address to the
# host's xdg-open), and a double-click puts the pressed row on the clipboard as narrow
# text, its GBK bytes unconverted: Wine shows them to X decoded with the system's code
# page 936, so the X clipboard reads the title in Chinese.
source "$(dirname "$0")/lib.sh"
windows_setup
start_app
window=$(main_window)
require_main_window "$window"
check "nothing owns the clipboard before the double-click" bash -c '! xclip -o -selection clipboard > /dev/null 2>&1'
shoot "$window" windows-empty
find_list "$SHOTS/windows-empty.png" 1
click_client "$window" 100 150 3 # a right press on the empty list: no row, nothing to open
sleep 1 # time for the opener to start, were it handed anything
check "a right press with no row selected opens nothing" test ! -e "$WORK/opened"
focus "$window"
xdotool key Return # fetches the example address
check "the example page was fetched" \
    wait_until 10 file_has_line "$WORK/site.log" "^GET http://v.morvane.test[:0-9]*/v/38/38534.shtml"
row_five_selected() {
    shoot "$window" windows-example-rows
    [ "$(selected_row_shown "$SHOTS/windows-example-rows.png")" = 5 ]
}
check "row 5 is selected" wait_until 10 row_five_selected

find_list "$SHOTS/windows-example-rows.png" 1
row0_y=$((LIST_TOP - CLIENT_Y + 8))
click_client "$window" 100 "$row0_y" 3 # a right press on row 0
check "the opener ran" wait_until 10 test -e "$WORK/opened"
check "the opener got the selected row, not the pressed one" \
    equals "$(cat "$WORK/opened" 2> /dev/null)" "http://media.morvane.test:8080/v/38534/1.flv"
check "as one argument" equals "$(cat "$WORK/opened.count" 2> /dev/null)" 1
shoot "$window" windows-after-right-press
check "the right press left row 5 selected" \
    equals "$(selected_row_shown "$SHOTS/windows-after-right-press.png")" 5

# A picture on the clipboard first: the copy replaces it.
convert -size 8x8 xc:red "$WORK/picture.png"
xclip -selection clipboard -t image/png -i "$WORK/picture.png"
check "the clipboard holds a picture" wait_until 5 bash -c "xclip -o -selection clipboard -t TARGETS | grep -qx image/png"
double_click_client "$window" 100 "$row0_y"
check "the program takes the clipboard" \
    wait_until 5 bash -c "! xclip -o -selection clipboard -t TARGETS | grep -qx image/png"
check "the clipboard holds the title" equals "$(xclip -o -selection clipboard)" "山城雨夜"
shoot "$window" windows-after-double-click
check "the double-click selected row 0" \
    equals "$(selected_row_shown "$SHOTS/windows-after-double-click.png")" 0
e2e_finish
