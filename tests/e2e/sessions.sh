# shellcheck shell=bash
# The two desktops most people run, each a real session nested in the X server, with the
# session's own X server (Xwayland) for X programs: GNOME Shell and KDE Plasma's KWin, both
# Wayland compositors. Sourced after lib.sh; each start function sets SESSION_ENV (the
# variables a program started in that session gets: XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP,
# WAYLAND_DISPLAY, DISPLAY and, for GNOME, XAUTHORITY), SESSION_DISPLAY (the session's X
# display) and WM_PID (a process group that lib.sh's clean-up ends).

# start_gnome_session: gnome-shell --nested --wayland. It wants a system bus as well as a
# session bus (a second private bus serves), starts in the overview (Escape leaves it), and
# shows banners that would cover the window (turned off). It reserves its X display numbers
# itself, through the lock files in /tmp that Xvfb uses too, so neither takes one the other
# holds.
start_gnome_session() {
    local runtime="$WORK/gnome-runtime" started
    mkdir -m 700 "$runtime"
    mkdir -p "$WORK/home/.config"
    cat > "$WORK/gnome-session.sh" <<SCRIPT
#!/bin/sh
dbus-daemon --session --nofork --address="unix:path=$runtime/system-bus" &
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$runtime/system-bus"
gsettings set org.gnome.desktop.notifications show-banners false
exec gnome-shell --nested --wayland --wayland-display=morvane-gnome
SCRIPT
    chmod +x "$WORK/gnome-session.sh"
    started=$(now_us)
    env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$WORK/home" \
        XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$runtime" \
        MUTTER_DEBUG_DUMMY_MODE_SPECS="${SCREEN_WIDTH}x${SCREEN_HEIGHT}" \
        setsid dbus-run-session -- "$WORK/gnome-session.sh" > "$WORK/gnome.log" 2>&1 &
    WM_PID=$!
    wait_until 60 grep -q 'GNOME Shell started' "$WORK/gnome.log" ||
        { echo "gnome-shell did not start" >&2; tail -20 "$WORK/gnome.log" >&2; return 1; }
    SESSION_DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$WORK/gnome.log" | head -n1)
    local authority
    authority=$(find "$runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n1)
    [ -n "$SESSION_DISPLAY" ] && [ -n "$authority" ] ||
        { echo "gnome-shell opened no X display" >&2; return 1; }
    # Out of the overview it starts in: the desktop shows the empty background below the
    # top bar.
    wait_until 20 gnome_desktop_shown ||
        { echo "gnome-shell never left its overview" >&2; return 1; }
    echo "  gnome-shell serves $((($(now_us) - started) / 1000)) ms after its start" >&2
    SESSION_ENV=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_RUNTIME_DIR="$runtime"
        WAYLAND_DISPLAY=morvane-gnome DISPLAY="$SESSION_DISPLAY" XAUTHORITY="$authority")
}

# True once the shell shows its desktop: the middle of the screen has the background's
# colour, as the bottom left corner has (the overview shows its window picker in the
# middle), after an Escape (the pointer over the compositor's window, so that the key
# reaches it, and on the top bar, away from the compared pixels and from where the checks
# compare screenshots).
gnome_desktop_shown() {
    xdotool mousemove $((SCREEN_WIDTH / 2)) 10 key Escape
    sleep 0.3 # the overview's closing animation
    import -window root "$WORK/root.png" 2>/dev/null &&
        [ "$(convert "$WORK/root.png" -format "%[fx:p{$((SCREEN_WIDTH / 2)),$((SCREEN_HEIGHT / 2))} == p{20,$((SCREEN_HEIGHT - 20))} && p{$((SCREEN_WIDTH / 4)),$((SCREEN_HEIGHT / 3))} == p{20,$((SCREEN_HEIGHT - 20))}]" info:)" = 1 ]
}

# The file that holds KWin's title-bar theme, Breeze (package kwin-style-breeze).
KWIN_BREEZE=/usr/lib/x86_64-linux-gnu/qt5/plugins/org.kde.kdecoration2/breezedecoration.so

# start_kde_session: kwin_wayland with its X11 backend and Xwayland. The installed binary
# carries a file capability that a sandbox may refuse to execute: a copy runs without it.
# KWin starts a program given on its command line once its X display is up, with that
# display in its environment: that program writes the display down.
start_kde_session() {
    local runtime="$WORK/kde-runtime" started
    mkdir -m 700 "$runtime"
    cp "$(command -v kwin_wayland)" "$WORK/kwin_wayland"
    cat > "$WORK/kde-ready.sh" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$DISPLAY" > "$WORK/kde-display.part" && mv "$WORK/kde-display.part" "$WORK/kde-display"
exec sleep 100000
SCRIPT
    chmod +x "$WORK/kde-ready.sh"
    started=$(now_us)
    env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$WORK/home" \
        XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$runtime" \
        setsid dbus-run-session -- "$WORK/kwin_wayland" --x11-display "$DISPLAY" --xwayland \
        --socket morvane-kde --width "$SCREEN_WIDTH" --height "$SCREEN_HEIGHT" --no-lockscreen \
        "$WORK/kde-ready.sh" > "$WORK/kwin.log" 2>&1 &
    WM_PID=$!
    wait_until 60 test -s "$WORK/kde-display" ||
        { echo "KWin opened no X display" >&2; tail -20 "$WORK/kwin.log" >&2; return 1; }
    SESSION_DISPLAY=$(cat "$WORK/kde-display")
    echo "  KWin serves $((($(now_us) - started) / 1000)) ms after its start" >&2
    SESSION_ENV=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
        KDE_FULL_SESSION=true XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=morvane-kde
        DISPLAY="$SESSION_DISPLAY")
}
