#include "parse/web_address.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A host name as written: letters, digits, "-", ".", "_" and "~", bytes above 127
// (international names as the code page has them); no escape, no blank, no delimiter and
// none of the marks that other clients refuse in a host.
bool isHostByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// A numeric last label would make the host an IPv4 address, which clients read in more
// than one way ("1.2.3", "0x7f.1", "2130706433"): only four decimal parts of 0 to 255,
// without leading zeros, are taken.
bool plainHost(std::string_view host) {
    const size_t dot = host.rfind('.', host.size() >= 2 ? host.size() - 2 : 0);
    std::string_view last = host.substr(dot == std::string_view::npos ? 0 : dot + 1);
    if (!last.empty() && last.back() == '.') {
        last.remove_suffix(1);
    }
    const bool numeric = !last.empty() && (isDigit(last.front()));
    if (!numeric) {
        return true;
    }
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) {
            return false;
        }
        int value = 0;
        for (const char c : part) {
            if (!isDigit(c)) {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (end == host.size()) {
            break;
        }
        start = end + 1;
    }
    return parts == 4;
}

// The groups of an IPv6 address written in hex groups and at most one "::" (no
// IPv4 tail); false when it is none.
bool ipv6Groups(std::string_view text, unsigned (&groups)[8]) {
    std::vector<unsigned> head;
    std::vector<unsigned> tail;
    bool compressed = false;
    size_t at = 0;
    if (text.starts_with("::")) {
        compressed = true;
        at = 2;
    }
    while (at < text.size()) {
        size_t end = at;
        unsigned value = 0;
        while (end < text.size() && end - at < 5 &&
               std::isxdigit(static_cast<unsigned char>(text[end])) != 0) {
            const char c = lower(text[end]);
            value = value * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : c - 'a' + 10);
            ++end;
        }
        if (end == at || end - at > 4) {
            return false;
        }
        (compressed ? tail : head).push_back(value);
        if (end == text.size()) {
            break;
        }
        if (text.substr(end, 2) == "::") {
            if (compressed) {
                return false;
            }
            compressed = true;
            at = end + 2;
        } else if (text[end] == ':' && end + 1 < text.size()) {
            at = end + 1;
        } else {
            return false;
        }
    }
    const size_t count = head.size() + tail.size();
    if (compressed ? count > 7 : count != 8) {
        return false;
    }
    std::fill(std::begin(groups), std::end(groups), 0U);
    std::copy(head.begin(), head.end(), groups);
    std::copy(tail.begin(), tail.end(), groups + 8 - tail.size());
    return true;
}

// An IPv6 literal in brackets, taken only as clients keep it: in its shortest form (the
// longest run of two or more zero groups as "::", the first of equal runs), letters in
// either case. Another spelling of the same address would be rewritten by one client and
// not by another, so it is refused.
bool validIpv6Literal(std::string_view literal) {
    if (literal.size() < 4 || literal.front() != '[' || literal.back() != ']') {
        return false;
    }
    const std::string_view text = literal.substr(1, literal.size() - 2);
    unsigned groups[8];
    if (!ipv6Groups(text, groups)) {
        return false;
    }
    int bestStart = -1;
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string shortest;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            shortest += "::";
            i += bestLength - 1;
            continue;
        }
        if (!shortest.empty() && shortest.back() != ':') {
            shortest += ':';
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        shortest += group;
    }
    if (shortest.size() != text.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != shortest[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string withoutDotSegments(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // Each step moves one segment ("/name") from the input to the output, or drops it.
    while (!path.empty()) {
        if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else {
            const size_t next = path.find('/', 1);
            const std::string_view segment =
                path.substr(0, next == std::string_view::npos ? path.size() : next);
            out.append(segment);
            path.remove_prefix(segment.size());
        }
    }
    return out.empty() ? std::string("/") : out;
}

std::string WebAddress::target() const {
    return query.empty() ? path : path + "?" + query;
}

std::string WebAddress::canonical() const {
    std::string text = scheme + "://";
    if (hasUserInfo) {
        text += userInfo + "@";
    }
    text += host;
    if (port >= 0) {
        text += ':';
        text += std::to_string(port);
    }
    text += target();
    if (!fragment.empty()) {
        text += "#" + fragment;
    }
    return text;
}

ParsedAddress parseWebAddress(std::string_view text) {
    ParsedAddress parsed;
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return parsed;
    }
    std::string address;
    address.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            address += "%20";
        } else if (isControl(c)) {
            return parsed;
        } else {
            address += c;
        }
    }

    // The scheme: a letter, then letters, digits, "+", "-" and "."; then "://".
    const size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(address.front())) == 0) {
        return parsed;
    }
    WebAddress& web = parsed.address;
    for (size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return parsed;
        }
        web.scheme += lower(c);
    }
    // Another scheme is never fetched, however the rest is written.
    if (web.scheme != "http" && web.scheme != "https") {
        parsed.verdict = AddressVerdict::OtherScheme;
        return parsed;
    }
    if (address.compare(colon, 3, "://") != 0) {
        return parsed;
    }
    std::string_view rest = std::string_view(address).substr(colon + 3);

    // The authority, up to the path, the query or the fragment.
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    if (authority.find('\\') != std::string_view::npos) {
        return parsed;
    }
    // The user information ends at the first "@"; one more leaves a host no name holds.
    const size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        web.hasUserInfo = true;
        web.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return parsed;
        }
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return parsed;
            }
            port = after.substr(1);
        }
        if (!validIpv6Literal(host)) {
            return parsed;
        }
    } else {
        const size_t portColon = authority.find(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (host.empty() || !plainHost(host)) {
            return parsed;
        }
        for (const char c : host) {
            if (!isHostByte(c)) {
                return parsed;
            }
        }
    }
    web.host = std::string(host);
    if (!port.empty()) {
        int value = 0;
        for (const char c : port) {
            if (!isDigit(c)) {
                return parsed;
            }
            value = value * 10 + (c - '0');
            if (value > 65535) {
                return parsed;
            }
        }
        web.port = value;
    }

    // The path, the query and the fragment.
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        web.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        web.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    web.path = withoutDotSegments(rest.empty() ? std::string_view("/") : rest);

    parsed.verdict = AddressVerdict::Web;
    return parsed;
}

ParsedAddress resolveLocation(const WebAddress& base, std::string_view location) {
    location = location.substr(0, location.find('\0'));
    // Leading and trailing white space is no part of a header value.
    while (!location.empty() && isWhiteSpace(location.front())) {
        location.remove_prefix(1);
    }
    while (!location.empty() && isWhiteSpace(location.back())) {
        location.remove_suffix(1);
    }
    // A scheme of its own: an absolute address.
    const size_t colon = location.find(':');
    const size_t delimiter = location.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 &&
        (delimiter == std::string_view::npos || colon < delimiter)) {
        bool scheme = std::isalpha(static_cast<unsigned char>(location.front())) != 0;
        for (size_t i = 0; i < colon && scheme; ++i) {
            const char c = location[i];
            scheme = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
                     c == '.';
        }
        if (scheme) {
            return parseWebAddress(location);
        }
    }
    std::string origin = base.scheme + "://";
    if (base.hasUserInfo) {
        origin += base.userInfo + "@";
    }
    origin += base.host;
    if (base.port >= 0) {
        origin += ':';
        origin += std::to_string(base.port);
    }
    std::string resolved;
    if (location.starts_with("//")) {
        resolved = base.scheme + ":" + std::string(location);
    } else if (location.starts_with("/")) {
        resolved = origin + std::string(location);
    } else if (location.starts_with("?")) {
        resolved = origin + base.path + std::string(location);
    } else if (location.starts_with("#") || location.empty()) {
        resolved = origin + base.target() + std::string(location);
    } else {
        // A relative path: beside the last segment of the base path.
        const size_t slash = base.path.rfind('/');
        resolved = origin + base.path.substr(0, slash + 1) + std::string(location);
    }
    return parseWebAddress(resolved);
}
