// How the body of a response is framed: the reading of response heads on its own, and the
// page fetch (curl told to read every body to the close, the head reading ending a body
// on a connection that stays open) against curl's own framing from the same heads.

#include "parse/fetch.h"
#include "parse/http_curl.h"
#include "parse/response_head.h"
#include "support/core_test.h"
#include "support/loopback_server.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using End = ScriptedReply::End;

// No proxy from the environment while a case runs, and the client's context closed after.
struct DirectClient {
    DirectClient() { clearProxies(); }
    ~DirectClient() {
        clearProxies();
        closeFetchContext();
    }
    static void clearProxies() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY",
                                 "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
    }
};

// The comparison: the page fetch's request, but the body framed by curl itself from
// Content-Length and Transfer-Encoding, and kept as curl hands it over.
Bytes fetchWithCurlsFraming(const std::string& address, const FetchTimeouts& timeouts) {
    Bytes body;
    TransferSettings settings = pageRequestSettings(timeouts);
    settings.url = address.c_str();
    settings.onBody = [](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<Bytes*>(user)->append(data, size * count);
        return size * count;
    };
    settings.bodyData = &body;
    HttpTransfer transfer(settings);
    if (!transfer.ready()) {
        return "(no transfer)";
    }
    transfer.perform();
    return body;
}

// The lines of a head, each without its line end unless it ends in a bare LF.
template <typename... Line> std::vector<std::string> lines(Line... line) {
    return {std::string(line)...};
}

} // namespace

TEST_CASE("the length a Content-Length value declares") {
    struct Row {
        std::string name;
        std::string value;
        long long length;
    };
    const Row rows[] = {
        {"digits", "42", 42},
        {"zero", "0", 0},
        {"blanks around", " \t42 \t", 42},
        {"line end after", "7\r\n", 7},
        {"18 digits", "999999999999999999", 999999999999999999},
        {"19 digits", "1000000000000000000", -1},
        {"empty", "", -1},
        {"blanks only", "   ", -1},
        {"not a number", "abc", -1},
        {"junk after digits", "4xyz", -1},
        {"negative", "-5", -1},
        {"plus sign", "+7", -1},
        {"decimal point", "12.9", -1},
        {"a list of lengths", "5, 5", -1},
        {"blank inside", "1 2", -1},
        {"line end before", "\r\n5", -1},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        CHECK(declaredContentLength(row.value) == row.length);
    }
}

TEST_CASE("what the head lines say about the body") {
    struct Row {
        std::string name;
        std::vector<std::string> lines; // each without its line end
        bool ended;
        int status;
        bool interim; // while redirects are followed
        long long declared;
        bool chunked;
        long long bodyLimit;
    };
    const Row rows[] = {
        {"1.0 with a length ends at the close", lines("HTTP/1.0 200 OK", "Content-Length: 10", ""),
         true, 200, false, 10, false, -1},
        {"1.1 with a length ends at it", lines("HTTP/1.1 200 OK", "Content-Length: 10", ""), true,
         200, false, 10, false, 10},
        {"1.1 that closes", lines("HTTP/1.1 200 OK", "Connection: close", "Content-Length: 10", ""),
         true, 200, false, 10, false, -1},
        {"1.0 that keeps alive",
         lines("HTTP/1.0 200 OK", "connection: Keep-Alive", "Content-Length: 7", ""), true, 200,
         false, 7, false, 7},
        {"a proxy keeps alive",
         lines("HTTP/1.0 200 OK", "Proxy-Connection: keep-alive", "Content-Length: 7", ""), true,
         200, false, 7, false, 7},
        {"a proxy closes",
         lines("HTTP/1.1 200 OK", "Proxy-Connection: close", "Content-Length: 7", ""), true, 200,
         false, 7, false, -1},
        {"1.1, length not a number", lines("HTTP/1.1 200 OK", "Content-Length: abc", ""), true, 200,
         false, -1, false, -1},
        {"1.1, negative length", lines("HTTP/1.1 200 OK", "Content-Length: -5", ""), true, 200,
         false, -1, false, -1},
        {"1.1, length of 20 digits",
         lines("HTTP/1.1 200 OK", "Content-Length: 99999999999999999999", ""), true, 200, false, -1,
         false, -1},
        {"the last of two lengths counts",
         lines("HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 9", ""), true, 200, false,
         9, false, 9},
        {"chunked on a 1.0 reply", lines("HTTP/1.0 200 OK", "Transfer-Encoding: chunked", ""), true,
         200, false, -1, true, -1},
        {"chunked beats a length",
         lines("HTTP/1.1 200 OK", "Content-Length: 5", "Transfer-Encoding: chunked", ""), true, 200,
         false, 5, true, -1},
        {"field names in any case, bare LF",
         lines("HTTP/1.1 200 OK\n", "CONTENT-length:   42  \n", "\n"), true, 200, false, 42, false,
         42},
        {"a blank before the colon is another name",
         lines("HTTP/1.1 200 OK", "Content-Length : 5", "Content-Lengthy: 6", ""), true, 200, false,
         -1, false, -1},
        {"head not ended yet", lines("HTTP/1.1 200 OK", "Content-Length: 5"), false, 200, false, 5,
         false, 5},
        {"interim head, then the final one",
         lines("HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Content-Length: 3", ""), true, 200,
         false, 3, false, 3},
        {"redirect with a Location",
         lines("HTTP/1.1 302 Found", "Location: /b", "Content-Length: 0", ""), true, 302, true, 0,
         false, 0},
        {"3xx without a Location is final",
         lines("HTTP/1.1 300 Multiple Choices", "Content-Length: 4", ""), true, 300, false, 4,
         false, 4},
        {"Location on a 200 is final", lines("HTTP/1.0 200 OK", "Location: /elsewhere", ""), true,
         200, false, -1, false, -1},
        {"the redirect's fields are forgotten",
         lines("HTTP/1.1 301 Moved", "Location: /b", "Content-Length: 0", "", "HTTP/1.0 200 OK",
               ""),
         true, 200, false, -1, false, -1},
        {"status without digits", lines("HTTP/1.1 OK", ""), true, 0, true, -1, false, -1},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        ResponseHead head;
        int blankLines = 0;
        int endsTaken = 0;
        for (std::string line : row.lines) {
            if (!line.ends_with('\n')) {
                line += "\r\n";
            }
            blankLines += line == "\r\n" || line == "\n" ? 1 : 0;
            endsTaken += head.take(line) ? 1 : 0;
        }
        CHECK(endsTaken == blankLines); // each blank line ends a head, nothing else does
        CHECK(head.ended() == row.ended);
        CHECK(head.status() == static_cast<long>(row.status));
        CHECK(head.interim(true) == row.interim);
        CHECK(head.declaredLength() == row.declared);
        CHECK(head.chunked() == row.chunked);
        CHECK(head.bodyLimit() == row.bodyLimit);
    }
}

// The fetch keeps every body that curl's own framing keeps, and more: where the two
// differ, curl's gives a beginning of the fetch's body or nothing.
TEST_CASE("the fetch's framing against curl's own") {
    struct Row {
        std::string name;
        std::string reply;      // the answer to every request but "/b"
        End end;                // how the server ends it
        std::string body;       // what the page fetch gives
        std::string curls;      // what curl's own framing gives
        std::string redirected; // the answer to "/b"
        bool viaProxy;
    };
    std::vector<Row> rows;
    const auto row = [&rows](const char* name, const std::string& reply, End end,
                             const std::string& body, const std::string& curls,
                             const std::string& redirected = {}, bool viaProxy = false) {
        rows.push_back({name, reply, end, body, curls, redirected, viaProxy});
    };
    const std::string ok10 = "HTTP/1.0 200 OK\r\n";
    const std::string ok11 = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok11 + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string big = patternedBytes(3000000);

    // Heads that curl and the fetch read alike.
    row("framed page", httpResponse(200, "page"), End::Close, "page", "page");
    row("no length, read to close", httpResponse(200, big, {}, false), End::Close, big, big);
    row("1.1 kept alive, framed", ok11 + "Content-Length: 5\r\n\r\nhello|next", End::Stall, "hello",
        "hello");
    row("keep-alive through a proxy",
        ok11 + "Proxy-Connection: keep-alive\r\nContent-Length: 10\r\n\r\nkept alive|next",
        End::Stall, "kept alive", "kept alive", {}, true);
    row("1.0 keep-alive through a proxy",
        ok10 + "Connection: keep-alive\r\nContent-Length: 7\r\n\r\nkept-ok|next", End::Stall,
        "kept-ok", "kept-ok", {}, true);
    row("chunked on a 1.0 reply",
        ok10 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", End::Close, "hello",
        "hello");
    row("length of 20 digits", ok10 + "Content-Length: 99999999999999999999\r\n\r\nwhole",
        End::Close, "whole", "whole");
    row("redirect, then the page",
        "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmoved", End::Close,
        "final page", "final page", httpResponse(200, "final page"));
    row("redirect in lower case, absolute path", "HTTP/1.0 301 Moved\r\nlocation:  /b  \r\n\r\n",
        End::Close, "final page", "final page", httpResponse(200, "final page"));
    row("two lengths, the last the larger",
        ok10 + "Content-Length: 3\r\nContent-Length: 10\r\n\r\n0123456789", End::Close,
        "0123456789", "0123456789");
    row("redirect on a kept-alive connection",
        "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmoved", End::Stall,
        "final page", "final page", httpResponse(200, "final page"));
    // The servers of the hostile table whose answers arrive at once.
    row("chunk size not hex", chunked + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n", End::Close,
        "hello", "hello");
    row("chunk cut short by the close", chunked + "5\r\nhello\r\n100\r\nshort", End::Close,
        "helloshort", "helloshort");
    row("chunk size beyond 64 bits",
        chunked + "5\r\nhello\r\nfffffffffffffffffffff\r\nabc\r\n0\r\n\r\n", End::Close, "hello",
        "hello");
    row("no last chunk, then a reset", chunked + "5\r\nhello\r\n6\r\n world\r\n", End::Reset,
        "hello world", "hello world");
    row("head line of 5 MiB",
        ok10 + "X-Big: " + std::string(5 << 20, 'h') + "\r\n\r\nbody after a huge head", End::Close,
        "", "");
    row("binary bytes in place of a reply", patternedBytes(4096), End::Close, "", "");
    row("redirect to FILE://", httpResponse(302, "moved", "Location: FILE:///etc/hostname\r\n"),
        End::Close, "", "");

    // Heads where the two differ: curl refuses a length that is not a number, and cuts a
    // body at a declared length even when the server closes after more.
    row("length not a number", ok10 + "Content-Length: abc\r\n\r\nthe whole body arrives",
        End::Close, "the whole body arrives", "");
    row("length not a number through a proxy",
        ok10 + "Content-Length: n/a\r\n\r\nwhole body via proxy", End::Close,
        "whole body via proxy", "", {}, true);
    row("negative length", ok10 + "Content-Length: -5\r\n\r\nbody", End::Close, "body", "");
    row("length with junk after digits", ok10 + "Content-Length: 4xyz\r\n\r\nlonger than four",
        End::Close, "longer than four", "long");
    row("length smaller than the body", ok10 + "Content-Length: 3\r\n\r\n0123456789", End::Close,
        "0123456789", "012");
    row("1.1 that closes, length smaller",
        ok11 + "Connection: close\r\nContent-Length: 3\r\n\r\n0123456789", End::Close, "0123456789",
        "012");
    row("two lengths, the last the smaller",
        ok10 + "Content-Length: 10\r\nContent-Length: 3\r\n\r\n0123456789", End::Close,
        "0123456789", "012");
    row("redirect whose length is not a number",
        "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: none\r\n\r\n", End::Close,
        "final page", "", httpResponse(200, "final page"));

    for (const Row& current : rows) {
        SUBCASE(current.name.c_str()) {
            DirectClient direct;
            // A server that keeps the connection open is left by the idle time-out at worst.
            const FetchTimeouts timeouts{5, 3};
            LoopbackServer server;
            const ScriptedReply first{current.reply, current.end};
            const ScriptedReply second{current.redirected, End::Close};
            server.setHandler([&](const RecordedRequest& request) {
                return request.target.ends_with("/b") ? second : first;
            });
            std::string address = server.origin() + "/v/1.shtml";
            if (current.viaProxy) {
                ::setenv("http_proxy", server.origin().c_str(), 1);
                address = "http://v.morvane.test/v/1.shtml";
            }

            const FetchResult fetched = fetchPage(address, timeouts);
            const Bytes curls = fetchWithCurlsFraming(address, timeouts);

            CHECK(fetched.body == current.body);
            CHECK(curls == current.curls);
            CHECK(current.body.starts_with(current.curls));
        }
    }
}
