#pragma once
// Which of the toolkit's window-system platforms the program asks for, from the session's
// environment.
//
// In a Wayland session the toolkit picks its Wayland platform. A Wayland client cannot place
// its window, and whether a fixed-size window can still be maximised, and who draws its title
// bar, is up to each compositor. Through the session's X server (Xwayland) the window is an
// X11 window like on any X11 desktop: it is centred by the program, its size hints say it
// cannot be maximised, and the desktop's window manager draws its title bar with the
// program's icon. So where the session offers an X display, the program asks for the X11
// platform first and falls back to Wayland if that display cannot be reached.

#include <functional>
#include <string>

// The platform list to pass to the toolkit ("xcb;wayland"), or empty to leave the choice to
// the toolkit: when the user has chosen one (QT_QPA_PLATFORM), when the session is not a
// Wayland one, or when it offers no X display. `variable` returns an environment variable's
// value, or nullptr when it is not set.
std::string sessionPlatform(const std::function<const char*(const char*)>& variable);

// Whether the desktop named by XDG_CURRENT_DESKTOP (a colon-separated list, as in
// "ubuntu:GNOME") is one of those whose compositors honour a fixed-size Wayland window
// (minimum = maximum) and offer no maximise for it: GNOME's and KDE Plasma's.
bool desktopHonoursFixedSize(const char* currentDesktop);

// Whether that desktop's compositor draws the title bars of Wayland windows itself
// (server-side decorations): KDE Plasma's KWin does; GNOME's does not.
bool desktopDrawsTitleBars(const char* currentDesktop);
