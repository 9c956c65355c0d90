#include "ui/session_platform.h"

#include <cstring>

namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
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
