#pragma once
// Web addresses without an HTTP client: the canonical form a page fetch requests, its
// parts, and a redirect's target resolved against the address it came from. Used by the
// back-ends whose client does not parse addresses itself (WinINet), and gives the same
// canonical form as the libcurl back-end for every address it takes; it takes fewer
// (see parseWebAddress).

#include <optional>
#include <string>
#include <string_view>

struct WebAddress {
    std::string scheme;   // "http" or "https", in small letters
    std::string userInfo; // as written, without the "@"; empty when there is none
    bool hasUserInfo = false;
    std::string host;     // as written (an IPv6 literal keeps its brackets)
    int port = -1;        // as written, leading zeros dropped; -1 when none is given
    std::string path;     // begins with "/", dot segments resolved, blanks as %20
    std::string query;    // without its "?"; empty when none
    std::string fragment; // without its "#"; empty when none

    // The port a connection goes to: the one written, else the scheme's default.
    int effectivePort() const { return port >= 0 ? port : (scheme == "https" ? 443 : 80); }
    // The request target: the path and the query, never the fragment.
    std::string target() const;
    // The whole canonical form.
    std::string canonical() const;
};

// How an address was taken.
enum class AddressVerdict {
    Web,         // an http or https address, parsed
    OtherScheme, // a well-formed address of another scheme: nothing is fetched
    Malformed    // no address this program fetches
};

struct ParsedAddress {
    AddressVerdict verdict = AddressVerdict::Malformed;
    WebAddress address; // set for Web
};

// Parses `text` up to its first zero byte, trailing white space removed, inner blanks as
// %20, dot segments of the path resolved, nothing decoded. Refused as Malformed: a control
// byte, no "//" after the scheme, an empty host, a host with a character that no host name
// holds, a numeric host not written as four decimal parts, a port that is not a number up
// to 65535. An address of another scheme is OtherScheme whatever follows its ":".
ParsedAddress parseWebAddress(std::string_view text);

// Resolves a redirect's `location` against `base` (absolute, scheme-relative, path,
// query or relative path), as a browser would; the result parsed as by parseWebAddress.
ParsedAddress resolveLocation(const WebAddress& base, std::string_view location);

// Removes the "." and ".." segments of a path that begins with "/" (RFC 3986 5.2.4); a
// ".." above the root stays at the root.
std::string withoutDotSegments(std::string_view path);
