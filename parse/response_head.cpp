#include "parse/response_head.h"

#include <cctype>

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
    }
    return value;
}

// The value of a field line of that name (the name ends at the colon), else nullopt-like.
bool fieldValue(std::string_view line, std::string_view name, std::string_view& value) {
    if (line.size() <= name.size() || line[name.size()] != ':' || !startsWithNoCase(line, name)) {
        return false;
    }
    value = trimmedValue(line.substr(name.size() + 1));
    return true;
}

} // namespace

long long declaredContentLength(std::string_view value) {
    value = trimmedValue(value);
    if (value.empty() || value.size() > 18) {
        return -1;
    }
    long long length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return -1;
        }
        length = length * 10 + (c - '0');
    }
    return length;
}

bool ResponseHead::take(std::string_view line) {
    std::string_view value;
    if (startsWithNoCase(line, "HTTP/")) {
        *this = ResponseHead{};
        persistent_ = !startsWithNoCase(line, "HTTP/1.0") && !startsWithNoCase(line, "HTTP/0");
        const size_t blank = line.find(' ');
        for (size_t i = blank + 1; blank != std::string_view::npos && i < line.size() &&
                                   line[i] >= '0' && line[i] <= '9' && status_ < 1000;
             ++i) {
            status_ = status_ * 10 + (line[i] - '0');
        }
    } else if (line == "\r\n" || line == "\n") {
        ended_ = true;
        return true;
    } else if (fieldValue(line, "Location", value)) {
        location_ = true;
    } else if (fieldValue(line, "Content-Length", value)) {
        declaredLength_ = declaredContentLength(value);
    } else if (fieldValue(line, "Connection", value) ||
               fieldValue(line, "Proxy-Connection", value)) {
        if (startsWithNoCase(value, "close")) {
            persistent_ = false;
        } else if (startsWithNoCase(value, "keep-alive")) {
            persistent_ = true;
        }
    } else if (fieldValue(line, "Transfer-Encoding", value)) {
        chunked_ = true;
    }
    return false;
}

bool ResponseHead::interim(bool followingRedirects) const {
    return status_ < 200 || (followingRedirects && location_ && status_ >= 300 && status_ < 400);
}

long long ResponseHead::bodyLimit() const {
    return persistent_ && !chunked_ ? declaredLength_ : -1;
}
