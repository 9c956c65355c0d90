#include "parse/fetch.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using End = ScriptedReply::End;
using namespace std::chrono_literals;

QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string bytes(const QByteArray& a) {
    return std::string(a.constData(), static_cast<size_t>(a.size()));
}

QString endName(FetchEnd end) {
    return QString::fromLatin1(fetchEndName(end));
}

std::string withOrigin(QByteArray text, const LoopbackServer& server) {
    return bytes(text.replace("{origin}", QByteArray::fromStdString(server.origin())));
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

class TestFetch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void sendsTheRequestHead();
    void requestTarget_data();
    void requestTarget();
    void handsOnCredentialsOfTheAddress();
    void responseBody_data();
    void responseBody();
    void redirects_data();
    void redirects();
    void unfetchableAddressSendsNothing_data();
    void unfetchableAddressSendsNothing();
    void refusedConnectionGivesEmpty();
    void tlsAgainstPlainServerGivesEmpty();
    void everyFetchReachesTheServer();
    void stalledServerGivesWhatArrived();
    void slowServerWithinTheLimits_data();
    void slowServerWithinTheLimits();
    void throughEnvironmentProxy_data();
    void throughEnvironmentProxy();
    void noProxyBypassesTheProxy();
    void contextReopensAfterClose();
};

void TestFetch::initTestCase() {
    clearProxyEnvironment();
}

void TestFetch::cleanup() {
    clearProxyEnvironment();
    setFetchTimeouts(FetchTimeouts{});
}

void TestFetch::cleanupTestCase() {
    closeFetchContext();
}

void TestFetch::sendsTheRequestHead() {
    LoopbackServer server;
    server.setReply({httpResponse(200, "page"), End::Close});

    const FetchResult fetched = fetchPage(server.origin() + "/v/66/66861.shtml");
    QCOMPARE(qbytes(fetched.body), QByteArray("page"));
    QCOMPARE(endName(fetched.end), endName(FetchEnd::Complete));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), size_t(1));
    const RecordedRequest& request = requests.front();
    QVERIFY2(request.raw.starts_with("GET /v/66/66861.shtml HTTP/1.0\r\n"), request.raw.c_str());
    QCOMPARE(request.header("Accept"), std::string("*/*"));
    QCOMPARE(request.header("User-Agent"),
             std::string("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"));
    QCOMPARE(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    QCOMPARE(request.header("Pragma"), std::string("no-cache"));
    QCOMPARE(request.header("Cache-Control"), std::string("no-cache"));

    // Nothing else of our own: no Referer, no cookies, no authorisation, no keep-alive.
    QStringList names;
    for (const auto& header : request.headers) {
        names << QString::fromStdString(header.first).toLower();
    }
    names.sort();
    QCOMPARE(names, QStringList({"accept", "cache-control", "host", "pragma", "user-agent"}));
}

void TestFetch::requestTarget_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("bare origin is the root") << QByteArray("{origin}") << QByteArray("/");
    QTest::newRow("origin with slash") << QByteArray("{origin}/") << QByteArray("/");
    QTest::newRow("fragment never sent")
        << QByteArray("{origin}/v/66/66861.shtml#top") << QByteArray("/v/66/66861.shtml");
    QTest::newRow("trailing blanks gone")
        << QByteArray("{origin}/v/1.shtml   ") << QByteArray("/v/1.shtml");
    QTest::newRow("trailing white space gone")
        << QByteArray("{origin}/v/1.shtml \t\r\n") << QByteArray("/v/1.shtml");
    QTest::newRow("dot segments resolved")
        << QByteArray("{origin}/a/./b/../c.shtml") << QByteArray("/a/c.shtml");
    QTest::newRow("dot-dot above the root") << QByteArray("{origin}/../../x") << QByteArray("/x");
    QTest::newRow("query kept") << QByteArray("{origin}/p?id=66861&x=y")
                                << QByteArray("/p?id=66861&x=y");
    QTest::newRow("query kept, fragment cut")
        << QByteArray("{origin}/p?id=1#frag") << QByteArray("/p?id=1");
    QTest::newRow("escapes not decoded")
        << QByteArray("{origin}/a%2Fb%41?q=%20") << QByteArray("/a%2Fb%41?q=%20");
    QTest::newRow("blank inside the path")
        << QByteArray("{origin}/a b.shtml") << QByteArray("/a%20b.shtml");
    // A blank may not stand in a request line: it would end the target early.
    QTest::newRow("blank inside the query")
        << QByteArray("{origin}/v/1.shtml?a b&c=d e") << QByteArray("/v/1.shtml?a%20b&c=d%20e");
    // The address ends at its first zero byte; the blanks before it are trailing blanks.
    QTest::newRow("blank before a zero byte")
        << QByteArray("{origin}/x \0tail  ", qsizetype(std::strlen("{origin}/x ") + 7))
        << QByteArray("/x");
}

void TestFetch::requestTarget() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, target);
    LoopbackServer server;
    server.setReply({httpResponse(200, "ok"), End::Close});

    QCOMPARE(qbytes(fetchPage(withOrigin(address, server)).body), QByteArray("ok"));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(qbytes(requests.front().target), target);
    QCOMPARE(qbytes(requests.front().version), QByteArray("HTTP/1.0"));
}

void TestFetch::handsOnCredentialsOfTheAddress() {
    LoopbackServer server;
    server.setReply({httpResponse(200, "ok"), End::Close});

    const std::string address =
        "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/private";
    QCOMPARE(qbytes(fetchPage(address).body), QByteArray("ok"));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests.front().target, std::string("/private"));
    QCOMPARE(requests.front().header("Authorization"),
             "Basic " + QByteArray("user:secret").toBase64().toStdString());
}

void TestFetch::responseBody_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("ended");

    const auto row = [](const char* name, const std::string& reply, End end,
                        const std::string& body, FetchEnd ended = FetchEnd::Complete) {
        QTest::newRow(name) << qbytes(reply) << static_cast<int>(end) << qbytes(body)
                            << endName(ended);
    };
    const std::string html = "<html><body>\xB2\xE2\xCA\xD4</body></html>";
    const std::string withZeros("var a=1;\0\0tail\0", 15);
    const std::string large = patternedBytes(300001);
    const std::string unframedLarge = patternedBytes(250000);

    row("200", httpResponse(200, html), End::Close, html);
    row("404 body kept", httpResponse(404, "<html>not found</html>"), End::Close,
        "<html>not found</html>");
    row("500 body kept", httpResponse(500, "oops"), End::Close, "oops");
    row("zero bytes kept", httpResponse(200, withZeros), End::Close, withZeros);
    row("empty body", httpResponse(200, ""), End::Close, "");
    row("204 without body", "HTTP/1.0 204 No Content\r\n\r\n", End::Close, "");
    row("body larger than one read", httpResponse(200, large), End::Close, large);
    row("no length, read to close", httpResponse(200, "short", {}, false), End::Close, "short");
    row("large body without length", httpResponse(200, unframedLarge, {}, false), End::Close,
        unframedLarge);
    row("length not a number",
        "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nthe whole body arrives", End::Close,
        "the whole body arrives");
    row("length with junk after digits",
        "HTTP/1.0 200 OK\r\nContent-Length: 4xyz\r\n\r\nlonger than four", End::Close,
        "longer than four");
    row("negative length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nbody", End::Close, "body");
    row("length smaller than body does not cut it",
        "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n0123456789", End::Close, "0123456789");
    row("HTTP/1.1 with Connection: close read to close",
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\n0123456789", End::Close,
        "0123456789");
    row("chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        End::Close, "hello");
    row("early close keeps the part", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nfirst part",
        End::Close, "first part", FetchEnd::CutShort);
    row("reset mid-body keeps the part",
        "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nbefore the reset", End::Reset,
        "before the reset", FetchEnd::CutShort);
    row("reset without length keeps the part", "HTTP/1.0 200 OK\r\n\r\nunframed part", End::Reset,
        "unframed part", FetchEnd::CutShort);
    row("reset before any reply", "", End::Reset, "", FetchEnd::NoAnswer);
    row("close before any reply", "", End::Close, "", FetchEnd::NoAnswer);
    row("reset in the head", "HTTP/1.0 200 OK\r\nContent-Len", End::Reset, "", FetchEnd::NoAnswer);
    // A server that keeps the connection open: the declared length is the only end
    // of the body (what follows it is not part of this response), and the fetch must
    // not wait for a close that never comes.
    row("kept-alive connection ends at its length",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello|next", End::Stall, "hello");
    row("kept-alive HTTP/1.0 ends at its length",
        "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 7\r\n\r\nkept-ok|next",
        End::Stall, "kept-ok");
}

void TestFetch::responseBody() {
    QFETCH(QByteArray, reply);
    QFETCH(int, end);
    QFETCH(QByteArray, body);
    QFETCH(QString, ended);
    LoopbackServer server;
    server.setReply({bytes(reply), static_cast<End>(end)});

    const FetchResult result = fetchPage(server.origin() + "/v/1.shtml");
    const Bytes& fetched = result.body;

    QCOMPARE(fetched.size(), static_cast<size_t>(body.size()));
    QVERIFY(qbytes(fetched) == body);
    QCOMPARE(endName(result.end), ended);
    QCOMPARE(server.requests().size(), size_t(1));
}

void TestFetch::redirects_data() {
    QTest::addColumn<QByteArrayList>("routes"); // "PATH STATUS LOCATION-or-BODY"
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("targets");
    QTest::addColumn<QString>("ended");

    QTest::newRow("chain, final body")
        << QByteArrayList{"/a 302 /b", "/b 301 {origin}/c", "/c 200 final page"} << QByteArray("/a")
        << QByteArray("final page") << QByteArrayList{"/a", "/b", "/c"}
        << endName(FetchEnd::Complete);
    QTest::newRow("303 and 307, final 404 body")
        << QByteArrayList{"/a 303 /b", "/b 307 /c", "/c 404 gone"} << QByteArray("/a")
        << QByteArray("gone") << QByteArrayList{"/a", "/b", "/c"} << endName(FetchEnd::Complete);
    QTest::newRow("relative location, dot segments and fragment")
        << QByteArrayList{"/v/a/b 302 ../c?x=1#frag", "/v/c?x=1 200 moved"} << QByteArray("/v/a/b")
        << QByteArray("moved") << QByteArrayList{"/v/a/b", "/v/c?x=1"}
        << endName(FetchEnd::Complete);
    // A loop ends after 10 redirects (11 requests) with empty Bytes: the bodies of
    // redirects are never delivered.
    QTest::newRow("loop on itself")
        << QByteArrayList{"/loop 302 /loop"} << QByteArray("/loop") << QByteArray()
        << QByteArrayList(11, "/loop") << endName(FetchEnd::TooManyRedirects);
    QTest::newRow("loop between two")
        << QByteArrayList{"/x 302 /y", "/y 302 /x"} << QByteArray("/x") << QByteArray()
        << QByteArrayList{"/x", "/y", "/x", "/y", "/x", "/y", "/x", "/y", "/x", "/y", "/x"}
        << endName(FetchEnd::TooManyRedirects);
    QTest::newRow("to file:// not followed")
        << QByteArrayList{"/a 302 file://{file}"} << QByteArray("/a") << QByteArray()
        << QByteArrayList{"/a"} << endName(FetchEnd::RedirectRefused);
    QTest::newRow("to ftp:// not followed")
        << QByteArrayList{"/a 302 ftp://127.0.0.1:{port}/b"} << QByteArray("/a") << QByteArray()
        << QByteArrayList{"/a"} << endName(FetchEnd::RedirectRefused);
}

void TestFetch::redirects() {
    QFETCH(QByteArrayList, routes);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, targets);
    QFETCH(QString, ended);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString secretPath = dir.filePath("secret.txt");
    QFile secret(secretPath);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("local file content");
    secret.close();

    LoopbackServer server;
    std::map<std::string, ScriptedReply> replies;
    for (QByteArray route : routes) {
        route.replace("{origin}", QByteArray::fromStdString(server.origin()))
            .replace("{file}", secretPath.toUtf8())
            .replace("{port}", QByteArray::number(server.port()));
        const qsizetype first = route.indexOf(' ');
        const qsizetype second = route.indexOf(' ', first + 1);
        QVERIFY(first > 0 && second > first);
        const int status = route.mid(first + 1, second - first - 1).toInt();
        const std::string rest = bytes(route.mid(second + 1));
        replies[bytes(route.left(first))] = {
            status >= 300 && status < 400
                ? httpResponse(status, "redirect body", "Location: " + rest + "\r\n")
                : httpResponse(status, rest),
            End::Close};
    }
    server.setHandler([replies](const RecordedRequest& request) {
        const auto found = replies.find(request.target);
        return found != replies.end() ? found->second
                                      : ScriptedReply{httpResponse(404, "unknown"), End::Close};
    });

    const FetchResult result = fetchPage(server.origin() + bytes(start));
    QCOMPARE(qbytes(result.body), body);
    QCOMPARE(endName(result.end), ended);

    QByteArrayList seen;
    for (const RecordedRequest& request : server.requests()) {
        seen << qbytes(request.target);
        QCOMPARE(request.header("User-Agent"), std::string(pageUserAgent));
        QVERIFY(!request.hasHeader("Referer"));
    }
    QCOMPARE(seen, targets);
}

void TestFetch::unfetchableAddressSendsNothing_data() {
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks only") << QByteArray("   ");
    QTest::newRow("file scheme") << QByteArray("file:///etc/hostname");
    QTest::newRow("ftp scheme") << QByteArray("ftp://127.0.0.1:{port}/v/1.shtml");
    QTest::newRow("gopher scheme") << QByteArray("gopher://127.0.0.1:{port}/");
    QTest::newRow("no scheme, not an address") << QByteArray("not an address");
    QTest::newRow("scheme only") << QByteArray("http://");
    QTest::newRow("bad port") << QByteArray("http://127.0.0.1:99999/");
    QTest::newRow("unclosed IPv6 bracket") << QByteArray("http://[::1/");
    QTest::newRow("control byte") << QByteArray("{origin}/a\x01"
                                                "b");
}

void TestFetch::unfetchableAddressSendsNothing() {
    QFETCH(QByteArray, address);
    LoopbackServer server;
    server.setReply({httpResponse(200, "must not be fetched"), End::Close});
    address.replace("{port}", QByteArray::number(server.port()));

    const FetchResult result = fetchPage(withOrigin(address, server));
    QCOMPARE(qbytes(result.body), QByteArray());
    QCOMPARE(endName(result.end), endName(FetchEnd::AddressRefused));
    QCOMPARE(server.requests().size(), size_t(0));
}

void TestFetch::refusedConnectionGivesEmpty() {
    RefusingPort refusing;
    const FetchResult result =
        fetchPage("http://127.0.0.1:" + std::to_string(refusing.port()) + "/v/1.shtml");
    QCOMPARE(qbytes(result.body), QByteArray());
    QCOMPARE(endName(result.end), endName(FetchEnd::CouldNotConnect));
}

void TestFetch::tlsAgainstPlainServerGivesEmpty() {
    // The plain server never completes a TLS handshake; the idle time-out ends the wait.
    setFetchTimeouts({2, 2});
    LoopbackServer server;
    server.setReply({httpResponse(200, "plain text"), End::Close});
    const FetchResult result =
        fetchPage("https://127.0.0.1:" + std::to_string(server.port()) + "/");
    QCOMPARE(qbytes(result.body), QByteArray());
    QCOMPARE(endName(result.end), endName(FetchEnd::IdleTimeout));
}

void TestFetch::everyFetchReachesTheServer() {
    LoopbackServer server;
    int served = 0;
    server.setHandler([&served](const RecordedRequest&) {
        return ScriptedReply{httpResponse(200, "answer " + std::to_string(++served)), End::Close};
    });
    const std::string address = server.origin() + "/v/66/66861.shtml";

    QCOMPARE(qbytes(fetchPage(address).body), QByteArray("answer 1"));
    QCOMPARE(qbytes(fetchPage(address).body), QByteArray("answer 2"));
    QCOMPARE(server.requests().size(), size_t(2));
}

void TestFetch::stalledServerGivesWhatArrived() {
    setFetchTimeouts({5, 1});
    LoopbackServer server;
    server.setReply(
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\narrived before the stall", End::Stall});
    const FetchResult stalled = fetchPage(server.origin() + "/slow");
    QCOMPARE(qbytes(stalled.body), QByteArray("arrived before the stall"));
    QCOMPARE(endName(stalled.end), endName(FetchEnd::IdleTimeout));

    LoopbackServer silent;
    silent.setReply({"", End::Stall});
    const FetchResult nothing = fetchPage(silent.origin() + "/silent");
    QCOMPARE(qbytes(nothing.body), QByteArray());
    QCOMPARE(endName(nothing.end), endName(FetchEnd::IdleTimeout));
}

void TestFetch::slowServerWithinTheLimits_data() {
    QTest::addColumn<int>("index");
    const std::vector<SlowServer> rows = slowServers();
    for (size_t i = 0; i < rows.size(); ++i) {
        QTest::newRow(rows[i].name) << static_cast<int>(i);
    }
}

void TestFetch::slowServerWithinTheLimits() {
    QFETCH(int, index);
    const SlowServer row = slowServers().at(static_cast<size_t>(index));
    setFetchTimeouts(row.limits);
    LoopbackServer server;
    server.setHandler([&row](const RecordedRequest& request) {
        return request.target == "/page" ? row.page : row.first;
    });

    const FetchResult result = fetchPage(server.origin() + "/v/1.shtml");
    const Bytes& fetched = result.body;

    QCOMPARE(endName(result.end), endName(row.end));
    if (row.cut) {
        QVERIFY2(fetched.starts_with(row.early), fetched.c_str());
        QVERIFY2(row.whole.starts_with(fetched), fetched.c_str());
        QVERIFY2(fetched.size() < row.whole.size(), fetched.c_str());
    } else {
        QCOMPARE(qbytes(fetched), qbytes(row.whole));
    }
}

void TestFetch::throughEnvironmentProxy_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("framed") << QByteArray(httpResponse(200, "via proxy").c_str())
                            << static_cast<int>(End::Close) << QByteArray("via proxy");
    QTest::newRow("length not a number")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: n/a\r\n\r\nwhole body via proxy")
        << static_cast<int>(End::Close) << QByteArray("whole body via proxy");
    QTest::newRow("proxy keeps the connection alive")
        << QByteArray("HTTP/1.1 200 OK\r\nProxy-Connection: keep-alive\r\n"
                      "Content-Length: 10\r\n\r\nkept alive|next")
        << static_cast<int>(End::Stall) << QByteArray("kept alive");
    QTest::newRow("error status from the proxy")
        << QByteArray(httpResponse(502, "bad gateway page").c_str()) << static_cast<int>(End::Close)
        << QByteArray("bad gateway page");
}

void TestFetch::throughEnvironmentProxy() {
    QFETCH(QByteArray, reply);
    QFETCH(int, end);
    QFETCH(QByteArray, body);
    LoopbackServer proxy;
    proxy.setReply({bytes(reply), static_cast<End>(end)});
    qputenv("http_proxy", QByteArray::fromStdString(proxy.origin()));

    // The site's name resolves nowhere: only the proxy can answer for it.
    const FetchResult result = fetchPage("http://v.morvane.test/v/66/66861.shtml#part");
    QCOMPARE(qbytes(result.body), body);
    QCOMPARE(endName(result.end), endName(FetchEnd::Complete));

    const auto requests = proxy.requests();
    QCOMPARE(requests.size(), size_t(1));
    const RecordedRequest& request = requests.front();
    QVERIFY2(request.raw.starts_with("GET http://v.morvane.test/v/66/66861.shtml HTTP/1.0\r\n"),
             request.raw.c_str());
    QCOMPARE(request.header("Host"), std::string("v.morvane.test"));
    QCOMPARE(request.header("User-Agent"), std::string(pageUserAgent));
    QCOMPARE(request.header("Accept"), std::string("*/*"));
    QCOMPARE(request.header("Pragma"), std::string("no-cache"));
    QVERIFY(!request.hasHeader("Proxy-Authorization"));
    QVERIFY2(!request.hasHeader("Proxy-Connection"), request.raw.c_str());
}

void TestFetch::noProxyBypassesTheProxy() {
    LoopbackServer proxy;
    proxy.setReply({httpResponse(200, "from the proxy"), End::Close});
    LoopbackServer origin;
    origin.setReply({httpResponse(200, "from the origin"), End::Close});
    qputenv("http_proxy", QByteArray::fromStdString(proxy.origin()));

    // Without no_proxy even 127.0.0.1 goes through the proxy.
    QCOMPARE(qbytes(fetchPage(origin.origin() + "/a").body), QByteArray("from the proxy"));
    QCOMPARE(qbytes(proxy.requests().at(0).target),
             QByteArray::fromStdString(origin.origin() + "/a"));

    qputenv("no_proxy", "127.0.0.1");
    QCOMPARE(qbytes(fetchPage(origin.origin() + "/b").body), QByteArray("from the origin"));
    QCOMPARE(proxy.requests().size(), size_t(1));
    QCOMPARE(origin.requests().size(), size_t(1));
    QCOMPARE(origin.requests().at(0).target, std::string("/b"));
}

void TestFetch::contextReopensAfterClose() {
    LoopbackServer server;
    server.setReply({httpResponse(200, "again"), End::Close});
    closeFetchContext();
    closeFetchContext(); // nothing open: harmless
    QCOMPARE(qbytes(fetchPage(server.origin() + "/").body), QByteArray("again"));
    closeFetchContext();
    QCOMPARE(qbytes(fetchPage(server.origin() + "/").body), QByteArray("again"));
    QCOMPARE(server.requests().size(), size_t(2));
}

QTEST_GUILESS_MAIN(TestFetch)
#include "test_fetch.moc"
