#!/usr/bin/env bash
# Start-up with no network at all (a network namespace with only loopback, no proxy): the
# system says no connection is up, the error box comes with an empty title and no main
# window; three seconds after it is answered the program ends with exit code 0.
source "$(dirname "$0")/lib.sh"
if ! unshare --net true 2> /dev/null && ! unshare --map-root-user --net true 2> /dev/null; then
    echo "SKIP: this machine cannot make a network namespace"
    exit 77 # CTest's SKIP_RETURN_CODE
fi
windows_setup
set_proxy ""
# Wine's server and services start inside the namespace with the program.
wineserver -k 2> /dev/null
if unshare --net true 2> /dev/null; then
    start_app unshare --net
else
    start_app unshare --map-root-user --net
fi
message=$(message_box)
check "the error box comes up" test -n "$message"
check "its title is empty" equals "$(xdotool getwindowname "$message" 2> /dev/null)" ""
check "the main window is never shown" test -z "$(xdotool search --onlyvisible --name '^Morvane' 2> /dev/null)"
[ -n "$message" ] && shoot "$message" windows-no-network-box
focus "$message"
xdotool key Return
answered=$(now_us)
check "Enter closes the box" wait_until 10 bash -c "! xwininfo -id $message 2> /dev/null | grep -q IsViewable"
shown_during_pause=0
nothing_shown_until_gone() {
    no_window_shown || shown_during_pause=1
    process_gone "$APP_PID"
}
poll 15 nothing_shown_until_gone || true
check "nothing of the program is on the screen during the pause" equals "$shown_during_pause" 0
wait_for_exit 1
elapsed=$((($(now_us) - answered) / 1000))
echo "  ended ${elapsed} ms after the box was answered" >&2
check "exit code 0" equals "$EXIT_CODE" 0
check "about three seconds after the answer" test "$elapsed" -ge 2800 -a "$elapsed" -le 8000
check "no request reached the stand-in site" test ! -s "$WORK/site.log"
e2e_finish
