// The portable reading of web addresses: the canonical form a fetch requests and the
// redirect targets it follows. Wherever it takes an address, the canonical form must be
// the one the page fetch of this system gives (canonicalAddress), so that both back-ends
// request the same target.

#include "parse/fetch.h"
#include "parse/web_address.h"
#include "support/core_test.h"

#include <string>

namespace {

using namespace std::string_literals;

std::string canonicalOf(std::string_view text) {
    const ParsedAddress parsed = parseWebAddress(text);
    return parsed.verdict == AddressVerdict::Web ? parsed.address.canonical() : std::string();
}

} // namespace

TEST_CASE("an address in canonical form, as the fetch requests it") {
    struct Row {
        const char* name;
        std::string address;
        std::string canonical; // empty: nothing is fetched
    };
    const Row rows[] = {
        {"page address", "http://v.morvane.test/v/66/66861.shtml",
         "http://v.morvane.test/v/66/66861.shtml"},
        {"scheme in capitals, host kept", "HTTP://Example.COM", "http://Example.COM/"},
        {"https", "HtTpS://h", "https://h/"},
        {"port kept", "http://h:80/a", "http://h:80/a"},
        {"port without a path", "http://h:8080", "http://h:8080/"},
        {"port with leading zeros", "http://h:008080/", "http://h:8080/"},
        {"empty port dropped", "http://h:/x", "http://h/x"},
        {"port too large", "http://h:99999/", ""},
        {"port not a number", "http://h:8o/", ""},
        {"credentials kept", "http://u:p@h/x", "http://u:p@h/x"},
        {"dot segments in the path only", "http://h/a/./b/../c?x=/../y#f/../g",
         "http://h/a/c?x=/../y#f/../g"},
        {"dot-dot above the root", "http://h/../../x", "http://h/x"},
        {"trailing dot segment", "http://h/a/.", "http://h/a/"},
        {"trailing dot-dot segment", "http://h/a/..", "http://h/"},
        {"escaped dots stay", "http://h/a/%2e%2e/b", "http://h/a/%2e%2e/b"},
        {"names with dots stay", "http://h/.a/..b/", "http://h/.a/..b/"},
        {"blanks as %20 everywhere", "http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
        {"escapes not decoded", "http://h/a%2Fb%41?q=%20", "http://h/a%2Fb%41?q=%20"},
        {"bad escape kept", "http://h/%zz", "http://h/%zz"},
        {"bytes above 127 kept", "http://h/\xE8\xA7\x86", "http://h/\xE8\xA7\x86"},
        {"backslash in the path kept", "http://h/a\\b", "http://h/a\\b"},
        {"query without a path", "http://h?x", "http://h/?x"},
        {"fragment without a path", "http://h#x", "http://h/#x"},
        {"question marks in the query", "http://h/a?b?c#d#e", "http://h/a?b?c#d#e"},
        {"trailing white space gone", "http://h/v/1.shtml \t\r\n", "http://h/v/1.shtml"},
        {"ends at a zero byte", "http://h/x \0tail  "s, "http://h/x"},
        {"IPv4 address", "http://127.0.0.1:8080/p", "http://127.0.0.1:8080/p"},
        {"IPv6 address", "http://[::1]:80/x", "http://[::1]:80/x"},
        {"IPv6 address in capitals", "http://[2001:DB8::1]/", "http://[2001:DB8::1]/"},
        {"IPv6 address not in its shortest form", "http://[0:0::1]/", ""},
        {"IPv6 address with an IPv4 tail", "http://[::ffff:1.2.3.4]/", ""},
        {"IPv6 address of colons only", "http://[:]/", ""},
        {"two user informations", "http://a@b@h/", ""},
        {"quote in the host", "http://''/", ""},
        {"host ending in a dot", "http://h./x", "http://h./x"},
        {"tab inside", "http://h/a\tb", ""},
        {"no scheme", "h/x", ""},
        {"scheme-relative", "//h/x", ""},
        {"one slash after the scheme", "http:/h/x", ""},
        {"no slash after the scheme", "http:h/x", ""},
        {"no host", "http:///x", ""},
        {"backslash in the host", "http://h\\x", ""},
        {"brace in the host", "http://h{/", ""},
        {"escape in the host", "http://h%41/", ""},
        {"short numeric host", "http://1.2.3/", ""},
        {"whole-number host", "http://2130706433/", ""},
        {"octal part", "http://0177.0.0.1/", ""},
        {"other scheme", "ftp://h/", ""},
        {"empty", "", ""},
        {"only blanks", "   ", ""},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(canonicalOf(row.address) == row.canonical);
            // The page fetch of this system gives the same form for every address taken
            // here (the libcurl back-end takes some that are refused here).
            if (!row.canonical.empty()) {
                CHECK(canonicalAddress(row.address) == row.canonical);
            }
        }
    }
}

TEST_CASE("the parts a connection and its request are made of") {
    const ParsedAddress parsed = parseWebAddress("https://user:pw@Host.test:8443/a/../b c?q=1#top");
    REQUIRE(parsed.verdict == AddressVerdict::Web);
    const WebAddress& address = parsed.address;
    CHECK(address.scheme == "https");
    CHECK(address.userInfo == "user:pw");
    CHECK(address.host == "Host.test");
    CHECK(address.effectivePort() == 8443);
    CHECK(address.target() == "/b%20c?q=1");
    CHECK(parseWebAddress("http://h/").address.effectivePort() == 80);
    CHECK(parseWebAddress("https://h/").address.effectivePort() == 443);
    CHECK(parseWebAddress("ftp://h/").verdict == AddressVerdict::OtherScheme);
    CHECK(parseWebAddress("file:///etc/passwd").verdict != AddressVerdict::Web);
}

TEST_CASE("a redirect's location resolved against the address it came from") {
    struct Row {
        const char* name;
        std::string location;
        AddressVerdict verdict;
        std::string target; // the canonical form when Web
    };
    const Row rows[] = {
        {"absolute path", "/b", AddressVerdict::Web, "http://u@h:81/b"},
        {"relative, dot segments and fragment", "../c?x=1#frag", AddressVerdict::Web,
         "http://u@h:81/v/c?x=1#frag"},
        {"beside the last segment", "d.shtml", AddressVerdict::Web, "http://u@h:81/v/a/d.shtml"},
        {"query only", "?y=2", AddressVerdict::Web, "http://u@h:81/v/a/b?y=2"},
        {"fragment only", "#f", AddressVerdict::Web, "http://u@h:81/v/a/b?q=1#f"},
        {"scheme-relative", "//other:82/x", AddressVerdict::Web, "http://other:82/x"},
        {"absolute", "https://s.test/y", AddressVerdict::Web, "https://s.test/y"},
        {"blanks around", "  /b  ", AddressVerdict::Web, "http://u@h:81/b"},
        {"colon inside a relative path", "a/b:c", AddressVerdict::Web, "http://u@h:81/v/a/a/b:c"},
        {"file", "file:///etc/passwd", AddressVerdict::OtherScheme, ""},
        {"ftp", "ftp://127.0.0.1:21/b", AddressVerdict::OtherScheme, ""},
        {"javascript", "javascript:alert(1)", AddressVerdict::OtherScheme, ""},
        {"malformed", "http://h{/", AddressVerdict::Malformed, ""},
    };
    const WebAddress base = parseWebAddress("http://u@h:81/v/a/b?q=1").address;
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const ParsedAddress resolved = resolveLocation(base, row.location);
            CHECK(resolved.verdict == row.verdict);
            if (row.verdict == AddressVerdict::Web) {
                CHECK(resolved.address.canonical() == row.target);
            }
        }
    }
}
