#!/usr/bin/env bash
# After a fetch of the example page (GBK): a right press hands the selected row to the
# desktop's opener, and a double-click puts a row's exact bytes on the X clipboard.
source "$(dirname "$0")/lib.sh"
require xclip xclip
e2e_setup
start_app
window=$(main_window)
require_main_window "$window"

check "nothing owns the clipboard before the double-click" bash -c '! xclip -o -selection clipboard > /dev/null 2>&1'
xdotool windowactivate --sync "$window" key Return # fetches the example address
check "the example page was fetched" \
    wait_until 10 file_has_line "$WORK/site.log" "^GET http://v.morvane.test/v/38/38534.shtml"
check "the rows are shown" wait_until 10 list_has_rows "$window"

# Row 5, the first media address, is selected after the fetch; press on row 0.
click_control "$window" list 3 100 "$LIST_FIRST_ROW_Y"
check "the opener ran" wait_until 10 test -e "$WORK/opened"
check "the opener got the selected row, not the pressed one" \
    equals "$(cat "$WORK/opened")" "http://media.morvane.test:8080/v/38534/1.flv"
check "as one argument" equals "$(cat "$WORK/opened.count")" 1

double_click_control "$window" list 100 "$LIST_FIRST_ROW_Y"
check "the program takes the clipboard" wait_until 5 clipboard_owned
expected=$(printf '%s' '山城雨夜' | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d " \n")
actual=$(xclip -o -selection clipboard | od -An -tx1 | tr -d " \n")
check "the clipboard holds the title's GBK bytes" equals "$actual" "$expected"
e2e_finish
