#include "actions/desktop_open.h"

#include "os/system.h"

#include <string>
#include <string_view>

namespace {

// The opener hands whatever it gets to the desktop's handler for that scheme or file type
// (file managers, package installers, mail clients), so only a web address goes to it:
// "http://" or "https://", letters in any case, and no control byte anywhere after.
bool isWebAddress(std::string_view text) {
    const auto startsWithScheme = [text](std::string_view scheme) {
        if (text.size() < scheme.size()) {
            return false;
        }
        // ASCII case folding: the locale's tolower may map other bytes onto letters.
        for (size_t i = 0; i < scheme.size(); ++i) {
            const char c = text[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != scheme[i]) {
                return false;
            }
        }
        return true;
    };
    if (!startsWithScheme("http://") && !startsWithScheme("https://")) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

OpenOutcome openWebAddress(const Text& text) {
    try {
        // The argument is the text up to its first zero byte, exactly as it is.
        const std::string argument(textView(text));
        if (!isWebAddress(argument)) {
            return OpenOutcome::NotWebAddress;
        }
        return os::startOpener(argument) == os::OpenResult::Started ? OpenOutcome::Started
                                                                    : OpenOutcome::NotStarted;
    } catch (...) {
        return OpenOutcome::NotStarted;
    }
}
