#!/usr/bin/env bash
# Start-up with no network at all (a namespace with only loopback, no proxy): the error
# box with an empty title and no main window; three seconds after it is answered the
# program ends with exit code 0.
source "$(dirname "$0")/lib.sh"
# In a user namespace of its own, an ordinary user may make a network namespace too.
if ! unshare --map-root-user --net true 2>/dev/null; then
    echo "SKIP: this machine cannot make a network namespace"
    exit 77 # CTest's SKIP_RETURN_CODE
fi
e2e_setup
NO_PROXY_FOR_APP=1 start_app unshare --map-root-user --net

box=$(message_box)
check "the error box comes up" test -n "$box"
check "its title is empty" title_is_empty "$box"
check "the main window is never shown" test -z "$(xdotool search --onlyvisible --name 'Morvane' 2>/dev/null)"
import -window root "$WORK/no_network.png" 2>/dev/null

xdotool windowactivate --sync "$box" key Return
answered=$(now_us)
check "Enter closes the box" wait_until 10 window_gone "$box"

# From the answer to the end of the process, look again and again: nothing of the
# program may show up during the pause.
shown_during_pause=0
nothing_shown_until_gone() {
    no_window_shown || shown_during_pause=1
    process_gone "$APP_PID"
}
poll 15 nothing_shown_until_gone || true
check "nothing of the program is on the screen during the pause" equals "$shown_during_pause" 0
wait_for_exit 1
elapsed=$((($(now_us) - answered) / 1000))
echo "ended ${elapsed} ms after the box was answered"
check "exit code 0" equals "$EXIT_CODE" 0
check "about three seconds after the answer" test "$elapsed" -ge 2800 -a "$elapsed" -le 8000
check "no request reached the stand-in site" test ! -s "$WORK/site.log"
e2e_finish
