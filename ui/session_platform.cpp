#include "ui/session_platform.h"

#include <cstring>
#include <strings.h>

namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Whether the colon-separated list `desktops` names `wanted` (case-insensitively).
bool names(const char* desktops, const char* wanted) {
    if (desktops == nullptr) {
        return false;
    }
    const std::string list = desktops;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end - start == std::strlen(wanted) &&
            strncasecmp(list.c_str() + start, wanted, end - start) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

std::string sessionPlatform(const std::function<const char*(const char*)>& variable) {
    if (isSet(variable("QT_QPA_PLATFORM"))) {
        return {};
    }
    const char* sessionType = variable("XDG_SESSION_TYPE");
    const bool wayland = isSet(variable("WAYLAND_DISPLAY")) ||
                         (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0);
    if (!wayland || !isSet(variable("DISPLAY"))) {
        return {};
    }
    return "xcb;wayland";
}

bool desktopHonoursFixedSize(const char* currentDesktop) {
    return names(currentDesktop, "GNOME") || names(currentDesktop, "KDE");
}

bool desktopDrawsTitleBars(const char* currentDesktop) {
    return names(currentDesktop, "KDE");
}
