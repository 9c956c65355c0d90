#include "app/probe.h"

#include "parse/http_client.h"

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <string_view>

namespace {

bool proxyConfigured() {
    // The variables curl takes its proxy from (all_proxy also in capitals).
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// Ends the transfer at the blank line that closes the first final response head:
// the head is all the probe waits for, the body is never read.
size_t onProbeHeader(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        const auto* transfer = *static_cast<const HttpTransfer* const*>(user);
        if (transfer != nullptr && transfer->responseCode() >= 200) {
            return 0;
        }
    }
    return length;
}

size_t onProbeBody(char*, size_t, size_t, void*) {
    return 0; // not reached when the head ended the transfer; never read a body
}

} // namespace

bool networkConnectionUp() {
    if (proxyConfigured()) {
        return true;
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool up = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !up; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        up = (flags & IFF_LOOPBACK) == 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    }
    freeifaddrs(interfaces);
    return up;
}

int32_t probeAddress(const std::string& url) {
    if (!networkConnectionUp()) {
        return 0;
    }
    // A GET whose head is the answer: redirects are not followed, any status counts.
    TransferSettings settings;
    settings.url = url.c_str();
    settings.userAgent = "test";
    settings.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
    settings.suppressConnectHeaders = true;
    settings.onBody = onProbeBody;
    settings.onHeader = onProbeHeader;
    const HttpTransfer* headOf = nullptr; // the header callback asks it for the status
    settings.headerData = &headOf;
    try {
        HttpTransfer transfer(settings);
        headOf = &transfer;
        if (!transfer.ready()) {
            return 0;
        }
        const CURLcode code = transfer.perform();
        return (code == CURLE_WRITE_ERROR || code == CURLE_OK) && transfer.responseCode() > 0 ? 1
                                                                                              : 0;
    } catch (...) {
        return 0;
    }
}

int32_t probeConnection() {
    return probeAddress(probeUrl);
}
