// The page fetch against a loopback server: the request it sends, the body it keeps
// however the response is framed or ended, redirects, addresses it refuses, time-outs,
// the trickle rule, the environment's proxy, and the client context.

#include "parse/fetch.h"
#include "support/core_test.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"
#include "support/system_proxy.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A failed check names how the fetch ended (found by argument-dependent lookup: doctest
// prints an enumeration as its number otherwise).
static doctest::String toString(FetchEnd end) {
    return fetchEndName(end);
}

namespace {

using End = ScriptedReply::End;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Every case starts and ends without a proxy in the environment, and leaves the client
// context closed.
struct FetchCase {
    ProxyEnvironmentCleared environment;
    ~FetchCase() { closeFetchContext(); }
};

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string withOrigin(const std::string& text, const LoopbackServer& server) {
    return replaceAll(text, "{origin}", server.origin());
}

// A server's answer to the first request and, when that redirects, to "/page"; with the
// time-outs it is fetched under, lowered so that each case ends in seconds.
struct SlowServer {
    const char* name;
    FetchTimeouts limits;
    ScriptedReply first;
    ScriptedReply page{};
    std::string whole{}; // the whole body the final response would bring
    bool cut = false;    // the fetch must end before the whole body, with `early` kept
    std::string early{};
    FetchEnd end = FetchEnd::Complete;
};

std::vector<SlowServer> slowServers() {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string page = "<html>the page</html>";
    const auto dripping = [&](size_t size, size_t piece, std::chrono::milliseconds interval) {
        ScriptedReply reply;
        reply.bytes = head + page;
        reply.dripped = patternedBytes(size);
        reply.dripPiece = piece;
        reply.dripInterval = interval;
        return reply;
    };
    const auto redirect = [](std::chrono::milliseconds delay) {
        ScriptedReply reply;
        reply.bytes = httpResponse(302, "moved", "Location: /page\r\n");
        reply.delay = delay;
        return reply;
    };
    std::vector<SlowServer> rows;
    // Rule: 100 bytes every 2 s once the head is in; a fetch may take a minute.
    const FetchTimeouts trickleRule{.totalSeconds = 60, .trickleSeconds = 2, .trickleBytes = 100};
    rows.push_back({.name = "10 bytes every 1.5 s: cut, the page stays",
                    .limits = trickleRule,
                    .first = dripping(40, 10, 1500ms),
                    .whole = page + patternedBytes(40),
                    .cut = true,
                    .early = page,
                    .end = FetchEnd::TrickleCut});
    rows.push_back({.name = "150 bytes every 0.5 s: arrives whole",
                    .limits = trickleRule,
                    .first = dripping(1200, 150, 500ms),
                    .whole = page + patternedBytes(1200)});
    // Only the body's arrival is held to the rule: waits for a redirect's answer or for
    // the next head are not.
    ScriptedReply late;
    late.bytes = head + page;
    late.delay = 2500ms;
    rows.push_back({.name = "redirect and page answered late: arrives whole",
                    .limits = {.totalSeconds = 60, .trickleSeconds = 1, .trickleBytes = 100},
                    .first = redirect(2500ms),
                    .page = late,
                    .whole = page});
    // One deadline of 3 s over the redirect and the body, each of them slow but alive.
    rows.push_back({.name = "deadline over a slow redirect and a live body",
                    .limits = {.totalSeconds = 3, .trickleSeconds = 30, .trickleBytes = 1},
                    .first = redirect(1500ms),
                    .page = dripping(200, 20, 500ms),
                    .whole = page + patternedBytes(200),
                    .cut = true,
                    .early = page,
                    .end = FetchEnd::TotalTimeout});
    return rows;
}

} // namespace

TEST_CASE("the request head: GET over HTTP/1.0 with the page's headers and nothing else") {
    FetchCase fetchCase;
    LoopbackServer server;
    server.setReply({httpResponse(200, "page"), End::Close});

    const FetchResult fetched = fetchPage(server.origin() + "/v/66/66861.shtml");
    CHECK(fetched.body == "page");
    CHECK(fetched.end == FetchEnd::Complete);

    const auto requests = server.requests();
    REQUIRE(requests.size() == 1);
    const RecordedRequest& request = requests.front();
    INFO(request.raw);
    CHECK(request.raw.starts_with("GET /v/66/66861.shtml HTTP/1.0\r\n"));
    CHECK(request.header("Accept") == "*/*");
    CHECK(request.header("User-Agent") == "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    CHECK(request.header("Host") == "127.0.0.1:" + std::to_string(server.port()));
    CHECK(request.header("Pragma") == "no-cache");
    CHECK(request.header("Cache-Control") == "no-cache");

    // Nothing else of our own: no Referer, no cookies, no authorisation, no keep-alive.
    std::vector<std::string> names;
    for (const auto& header : request.headers) {
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    CHECK(names ==
          std::vector<std::string>{"accept", "cache-control", "host", "pragma", "user-agent"});
}

TEST_CASE("the request target is the address in its canonical form") {
    struct Row {
        const char* name;
        std::string address;
        std::string target;
    };
    const Row rows[] = {
        {"bare origin is the root", "{origin}", "/"},
        {"origin with slash", "{origin}/", "/"},
        {"fragment never sent", "{origin}/v/66/66861.shtml#top", "/v/66/66861.shtml"},
        {"trailing blanks gone", "{origin}/v/1.shtml   ", "/v/1.shtml"},
        {"trailing white space gone", "{origin}/v/1.shtml \t\r\n", "/v/1.shtml"},
        {"dot segments resolved", "{origin}/a/./b/../c.shtml", "/a/c.shtml"},
        {"dot-dot above the root", "{origin}/../../x", "/x"},
        {"query kept", "{origin}/p?id=66861&x=y", "/p?id=66861&x=y"},
        {"query kept, fragment cut", "{origin}/p?id=1#frag", "/p?id=1"},
        {"escapes not decoded", "{origin}/a%2Fb%41?q=%20", "/a%2Fb%41?q=%20"},
        {"blank inside the path", "{origin}/a b.shtml", "/a%20b.shtml"},
        // A blank may not stand in a request line: it would end the target early.
        {"blank inside the query", "{origin}/v/1.shtml?a b&c=d e", "/v/1.shtml?a%20b&c=d%20e"},
        // The address ends at its first zero byte; the blanks before it are trailing blanks.
        {"blank before a zero byte", "{origin}/x \0tail  "s, "/x"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            LoopbackServer server;
            server.setReply({httpResponse(200, "ok"), End::Close});

            CHECK(fetchPage(withOrigin(row.address, server)).body == "ok");

            const auto requests = server.requests();
            REQUIRE(requests.size() == 1);
            CHECK(requests.front().target == row.target);
            CHECK(requests.front().version == "HTTP/1.0");
        }
    }
}

TEST_CASE("credentials in the address are handed on as Basic authorisation") {
    FetchCase fetchCase;
    LoopbackServer server;
    server.setReply({httpResponse(200, "ok"), End::Close});

    const std::string address =
        "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/private";
    CHECK(fetchPage(address).body == "ok");

    const auto requests = server.requests();
    REQUIRE(requests.size() == 1);
    CHECK(requests.front().target == "/private");
    CHECK(requests.front().header("Authorization") == "Basic dXNlcjpzZWNyZXQ="); // user:secret
}

TEST_CASE("the body of the final response, however it is framed or ended") {
    struct Row {
        const char* name;
        std::string reply;
        End end;
        std::string body;
        FetchEnd ended = FetchEnd::Complete;
    };
    const std::string html = "<html><body>\xB2\xE2\xCA\xD4</body></html>";
    const std::string withZeros("var a=1;\0\0tail\0", 15);
    const std::string large = patternedBytes(300001);
    const std::string unframedLarge = patternedBytes(250000);
    const Row rows[] = {
        {"200", httpResponse(200, html), End::Close, html},
        {"404 body kept", httpResponse(404, "<html>not found</html>"), End::Close,
         "<html>not found</html>"},
        {"500 body kept", httpResponse(500, "oops"), End::Close, "oops"},
        {"zero bytes kept", httpResponse(200, withZeros), End::Close, withZeros},
        {"empty body", httpResponse(200, ""), End::Close, ""},
        {"204 without body", "HTTP/1.0 204 No Content\r\n\r\n", End::Close, ""},
        {"body larger than one read", httpResponse(200, large), End::Close, large},
        {"no length, read to close", httpResponse(200, "short", {}, false), End::Close, "short"},
        {"large body without length", httpResponse(200, unframedLarge, {}, false), End::Close,
         unframedLarge},
        {"length not a number",
         "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nthe whole body arrives", End::Close,
         "the whole body arrives"},
        {"length with junk after digits",
         "HTTP/1.0 200 OK\r\nContent-Length: 4xyz\r\n\r\nlonger than four", End::Close,
         "longer than four"},
        {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nbody", End::Close,
         "body"},
        {"length smaller than body does not cut it",
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n0123456789", End::Close, "0123456789"},
        {"HTTP/1.1 with Connection: close read to close",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\n0123456789", End::Close,
         "0123456789"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         End::Close, "hello"},
        {"early close keeps the part", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nfirst part",
         End::Close, "first part", FetchEnd::CutShort},
        {"reset mid-body keeps the part",
         "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nbefore the reset", End::Reset,
         "before the reset", FetchEnd::CutShort},
        {"reset without length keeps the part", "HTTP/1.0 200 OK\r\n\r\nunframed part", End::Reset,
         "unframed part", FetchEnd::CutShort},
        {"reset before any reply", "", End::Reset, "", FetchEnd::NoAnswer},
        {"close before any reply", "", End::Close, "", FetchEnd::NoAnswer},
#ifdef _WIN32
        // WinINet takes a head cut inside a header line as a whole one.
        {"reset in the head", "HTTP/1.0 200 OK\r\nContent-Len", End::Reset, "", FetchEnd::Complete},
#else
        {"reset in the head", "HTTP/1.0 200 OK\r\nContent-Len", End::Reset, "", FetchEnd::NoAnswer},
#endif
        // A server that keeps the connection open: the declared length is the only end
        // of the body (what follows it is not part of this response), and the fetch must
        // not wait for a close that never comes.
        {"kept-alive connection ends at its length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello|next", End::Stall, "hello"},
        {"kept-alive HTTP/1.0 ends at its length",
         "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 7\r\n\r\nkept-ok|next",
         End::Stall, "kept-ok"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            LoopbackServer server;
            server.setReply({row.reply, row.end});

            const FetchResult result = fetchPage(server.origin() + "/v/1.shtml");
            const Bytes& fetched = result.body;

            CHECK(fetched.size() == row.body.size());
            CHECK((fetched == row.body)); // not printed: some bodies are large
            CHECK(result.end == row.ended);
            CHECK(server.requests().size() == 1);
        }
    }
}

TEST_CASE("redirects are followed within the bound, to http and https only") {
    struct Row {
        const char* name;
        std::vector<std::string> routes; // "PATH STATUS LOCATION-or-BODY"
        std::string start;
        std::string body;
        std::vector<std::string> targets;
        FetchEnd ended;
    };
    const Row rows[] = {
        {"chain, final body",
         {"/a 302 /b", "/b 301 {origin}/c", "/c 200 final page"},
         "/a",
         "final page",
         {"/a", "/b", "/c"},
         FetchEnd::Complete},
        {"303 and 307, final 404 body",
         {"/a 303 /b", "/b 307 /c", "/c 404 gone"},
         "/a",
         "gone",
         {"/a", "/b", "/c"},
         FetchEnd::Complete},
        {"relative location, dot segments and fragment",
         {"/v/a/b 302 ../c?x=1#frag", "/v/c?x=1 200 moved"},
         "/v/a/b",
         "moved",
         {"/v/a/b", "/v/c?x=1"},
         FetchEnd::Complete},
        // A loop ends after 10 redirects (11 requests) with empty Bytes: the bodies of
        // redirects are never delivered.
        {"loop on itself",
         {"/loop 302 /loop"},
         "/loop",
         "",
         std::vector<std::string>(11, "/loop"),
         FetchEnd::TooManyRedirects},
        {"loop between two",
         {"/x 302 /y", "/y 302 /x"},
         "/x",
         "",
         {"/x", "/y", "/x", "/y", "/x", "/y", "/x", "/y", "/x", "/y", "/x"},
         FetchEnd::TooManyRedirects},
        {"to file:// not followed",
         {"/a 302 file://{file}"},
         "/a",
         "",
         {"/a"},
         FetchEnd::RedirectRefused},
        {"to ftp:// not followed",
         {"/a 302 ftp://127.0.0.1:{port}/b"},
         "/a",
         "",
         {"/a"},
         FetchEnd::RedirectRefused},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            TemporaryFolder folder;
            const std::string secretPath = (folder.path() / "secret.txt").string();
            {
                std::ofstream secret(secretPath, std::ios::binary);
                secret << "local file content";
                REQUIRE(secret.good());
            }

            LoopbackServer server;
            std::map<std::string, ScriptedReply> replies;
            for (std::string route : row.routes) {
                route = replaceAll(route, "{origin}", server.origin());
                route = replaceAll(route, "{file}", secretPath);
                route = replaceAll(route, "{port}", std::to_string(server.port()));
                const size_t first = route.find(' ');
                const size_t second = route.find(' ', first + 1);
                REQUIRE(first != std::string::npos);
                REQUIRE(first > 0);
                REQUIRE(second != std::string::npos);
                const int status = std::stoi(route.substr(first + 1, second - first - 1));
                const std::string rest = route.substr(second + 1);
                replies[route.substr(0, first)] = {
                    status >= 300 && status < 400
                        ? httpResponse(status, "redirect body", "Location: " + rest + "\r\n")
                        : httpResponse(status, rest),
                    End::Close};
            }
            server.setHandler([replies](const RecordedRequest& request) {
                const auto found = replies.find(request.target);
                return found != replies.end()
                           ? found->second
                           : ScriptedReply{httpResponse(404, "unknown"), End::Close};
            });

            const FetchResult result = fetchPage(server.origin() + row.start);
            CHECK(result.body == row.body);
            CHECK(result.end == row.ended);

            std::vector<std::string> seen;
            for (const RecordedRequest& request : server.requests()) {
                seen.push_back(request.target);
                CHECK(request.header("User-Agent") == pageUserAgent);
                CHECK_FALSE(request.hasHeader("Referer"));
            }
            CHECK(seen == row.targets);
        }
    }
}

TEST_CASE("an address that cannot be fetched sends nothing") {
    struct Row {
        const char* name;
        std::string address;
    };
    const Row rows[] = {
        {"empty", ""},
        {"blanks only", "   "},
        {"file scheme", "file:///etc/hostname"},
        {"ftp scheme", "ftp://127.0.0.1:{port}/v/1.shtml"},
        {"gopher scheme", "gopher://127.0.0.1:{port}/"},
        {"no scheme, not an address", "not an address"},
        {"scheme only", "http://"},
        {"bad port", "http://127.0.0.1:99999/"},
        {"unclosed IPv6 bracket", "http://[::1/"},
        {"control byte", "{origin}/a\x01"
                         "b"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            LoopbackServer server;
            server.setReply({httpResponse(200, "must not be fetched"), End::Close});
            const std::string address = withOrigin(
                replaceAll(row.address, "{port}", std::to_string(server.port())), server);

            const FetchResult result = fetchPage(address);
            CHECK(result.body == "");
            CHECK(result.end == FetchEnd::AddressRefused);
            CHECK(server.requests().size() == 0);
        }
    }
}

TEST_CASE("a refused connection gives empty bytes") {
    FetchCase fetchCase;
    RefusingPort refusing;
    const FetchResult result =
        fetchPage("http://127.0.0.1:" + std::to_string(refusing.port()) + "/v/1.shtml");
    CHECK(result.body == "");
    CHECK(result.end == FetchEnd::CouldNotConnect);
}

TEST_CASE("TLS against a plain server gives empty bytes") {
    FetchCase fetchCase;
    // The plain server never completes a TLS handshake; the idle time-out ends the wait.
    LoopbackServer server;
    server.setReply({httpResponse(200, "plain text"), End::Close});
    const FetchResult result = fetchPage("https://127.0.0.1:" + std::to_string(server.port()) + "/",
                                         FetchTimeouts{.connectSeconds = 2, .idleSeconds = 2});
    CHECK(result.body == "");
    CHECK(result.end == FetchEnd::IdleTimeout);
}

TEST_CASE("every fetch reaches the server") {
    FetchCase fetchCase;
    LoopbackServer server;
    int served = 0;
    server.setHandler([&served](const RecordedRequest&) {
        return ScriptedReply{httpResponse(200, "answer " + std::to_string(++served)), End::Close};
    });
    const std::string address = server.origin() + "/v/66/66861.shtml";

    CHECK(fetchPage(address).body == "answer 1");
    CHECK(fetchPage(address).body == "answer 2");
    CHECK(server.requests().size() == 2);
}

TEST_CASE("a stalled server gives what arrived before the stall") {
    FetchCase fetchCase;
    const FetchTimeouts timeouts{.connectSeconds = 5, .idleSeconds = 1};
    LoopbackServer server;
    server.setReply(
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\narrived before the stall", End::Stall});
    const FetchResult stalled = fetchPage(server.origin() + "/slow", timeouts);
    CHECK(stalled.body == "arrived before the stall");
    CHECK(stalled.end == FetchEnd::IdleTimeout);

    LoopbackServer silent;
    silent.setReply({"", End::Stall});
    const FetchResult nothing = fetchPage(silent.origin() + "/silent", timeouts);
    CHECK(nothing.body == "");
    CHECK(nothing.end == FetchEnd::IdleTimeout);
}

TEST_CASE("a slow server within the trickle rule and the deadline") {
    for (const SlowServer& row : slowServers()) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            LoopbackServer server;
            server.setHandler([&row](const RecordedRequest& request) {
                return request.target == "/page" ? row.page : row.first;
            });

            const FetchResult result = fetchPage(server.origin() + "/v/1.shtml", row.limits);
            const Bytes& fetched = result.body;

            CHECK(result.end == row.end);
            if (row.cut) {
                INFO(fetched);
                CHECK(fetched.starts_with(row.early));
                CHECK(row.whole.starts_with(fetched));
                CHECK(fetched.size() < row.whole.size());
            } else {
                CHECK(fetched == row.whole);
            }
        }
    }
}

TEST_CASE("a fetch through the system's proxy") {
    struct Row {
        const char* name;
        std::string reply;
        End end;
        std::string body;
    };
    const Row rows[] = {
        {"framed", httpResponse(200, "via proxy"), End::Close, "via proxy"},
        {"length not a number",
         "HTTP/1.0 200 OK\r\nContent-Length: n/a\r\n\r\nwhole body via proxy", End::Close,
         "whole body via proxy"},
        {"proxy keeps the connection alive",
         "HTTP/1.1 200 OK\r\nProxy-Connection: keep-alive\r\n"
         "Content-Length: 10\r\n\r\nkept alive|next",
         End::Stall, "kept alive"},
        {"error status from the proxy", httpResponse(502, "bad gateway page"), End::Close,
         "bad gateway page"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            FetchCase fetchCase;
            LoopbackServer proxy;
            proxy.setReply({row.reply, row.end});
            // The environment's http_proxy on Linux, the user's Internet Settings on Windows.
            const SystemProxy systemProxy(proxy.origin());

            // The site's name resolves nowhere: only the proxy can answer for it.
            const FetchResult result = fetchPage("http://v.morvane.test/v/66/66861.shtml#part");
            CHECK(result.body == row.body);
            CHECK(result.end == FetchEnd::Complete);

            const auto requests = proxy.requests();
            REQUIRE(requests.size() == 1);
            const RecordedRequest& request = requests.front();
            INFO(request.raw);
            CHECK(request.raw.starts_with("GET " +
                                          proxiedTarget("http://v.morvane.test/v/66/66861.shtml") +
                                          " HTTP/1.0\r\n"));
            CHECK(request.header("Host") == "v.morvane.test");
            CHECK(request.header("User-Agent") == pageUserAgent);
            CHECK(request.header("Accept") == "*/*");
            CHECK(request.header("Pragma") == "no-cache");
            CHECK_FALSE(request.hasHeader("Proxy-Authorization"));
            CHECK_FALSE(request.hasHeader("Proxy-Connection"));
        }
    }
}

TEST_CASE("no_proxy bypasses the environment's proxy") {
#ifdef _WIN32
    MORVANE_SKIP("no_proxy is libcurl's; WinINet takes its exceptions from the Internet Settings");
#else
    FetchCase fetchCase;
    LoopbackServer proxy;
    proxy.setReply({httpResponse(200, "from the proxy"), End::Close});
    LoopbackServer origin;
    origin.setReply({httpResponse(200, "from the origin"), End::Close});
    setEnvironment("http_proxy", proxy.origin());

    // Without no_proxy even 127.0.0.1 goes through the proxy.
    CHECK(fetchPage(origin.origin() + "/a").body == "from the proxy");
    REQUIRE(proxy.requests().size() >= 1);
    CHECK(proxy.requests().at(0).target == origin.origin() + "/a");

    setEnvironment("no_proxy", "127.0.0.1");
    CHECK(fetchPage(origin.origin() + "/b").body == "from the origin");
    CHECK(proxy.requests().size() == 1);
    REQUIRE(origin.requests().size() == 1);
    CHECK(origin.requests().at(0).target == "/b");
#endif
}

TEST_CASE("the client context opens again after it is closed") {
    FetchCase fetchCase;
    LoopbackServer server;
    server.setReply({httpResponse(200, "again"), End::Close});
    closeFetchContext();
    closeFetchContext(); // nothing open: harmless
    CHECK(fetchPage(server.origin() + "/").body == "again");
    closeFetchContext();
    CHECK(fetchPage(server.origin() + "/").body == "again");
    CHECK(server.requests().size() == 2);
}
