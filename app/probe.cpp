#include "app/probe.h"

#include "os/system.h"
#include "parse/fetch.h"

bool networkConnectionUp() {
    return os::networkConnectionUp();
}

int32_t probeAddress(const std::string& url) {
    if (!os::networkConnectionUp()) {
        return 0;
    }
    return responseHeadArrives(url, "test") ? 1 : 0;
}

int32_t probeConnection() {
    return probeAddress(probeUrl);
}
