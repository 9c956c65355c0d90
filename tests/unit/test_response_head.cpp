// How the body of a response is framed: the reading of response heads on its own, and the
// page fetch (curl told to read every body to the close, the head reading ending a body
// on a connection that stays open) against curl's own framing from the same heads.

#include "parse/fetch.h"
#include "parse/response_head.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"

#include <QtTest>

#include <iterator>
#include <string>

namespace {

using End = ScriptedReply::End;

QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The comparison: the page fetch's request, but the body framed by curl itself from
// Content-Length and Transfer-Encoding, and kept as curl hands it over.
Bytes fetchWithCurlsFraming(const std::string& address) {
    Bytes body;
    TransferSettings settings = pageRequestSettings();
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

} // namespace

class TestResponseHead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void declaredLength_data();
    void declaredLength();
    void headLines_data();
    void headLines();
    void framingAgainstCurls_data();
    void framingAgainstCurls();
};

void TestResponseHead::initTestCase() {
    clearProxyEnvironment();
}

void TestResponseHead::cleanup() {
    clearProxyEnvironment();
    setFetchTimeouts(FetchTimeouts{});
}

void TestResponseHead::cleanupTestCase() {
    closeFetchContext();
}

void TestResponseHead::declaredLength_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qlonglong>("length");

    QTest::newRow("digits") << QByteArray("42") << 42LL;
    QTest::newRow("zero") << QByteArray("0") << 0LL;
    QTest::newRow("blanks around") << QByteArray(" \t42 \t") << 42LL;
    QTest::newRow("line end after") << QByteArray("7\r\n") << 7LL;
    QTest::newRow("18 digits") << QByteArray("999999999999999999") << 999999999999999999LL;
    QTest::newRow("19 digits") << QByteArray("1000000000000000000") << -1LL;
    QTest::newRow("empty") << QByteArray("") << -1LL;
    QTest::newRow("blanks only") << QByteArray("   ") << -1LL;
    QTest::newRow("not a number") << QByteArray("abc") << -1LL;
    QTest::newRow("junk after digits") << QByteArray("4xyz") << -1LL;
    QTest::newRow("negative") << QByteArray("-5") << -1LL;
    QTest::newRow("plus sign") << QByteArray("+7") << -1LL;
    QTest::newRow("decimal point") << QByteArray("12.9") << -1LL;
    QTest::newRow("a list of lengths") << QByteArray("5, 5") << -1LL;
    QTest::newRow("blank inside") << QByteArray("1 2") << -1LL;
    QTest::newRow("line end before") << QByteArray("\r\n5") << -1LL;
}

void TestResponseHead::declaredLength() {
    QFETCH(QByteArray, value);
    QFETCH(qlonglong, length);
    QCOMPARE(declaredContentLength(std::string_view(value.constData(), value.size())), length);
}

void TestResponseHead::headLines_data() {
    QTest::addColumn<QByteArrayList>("lines"); // each without its line end
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("interim"); // while redirects are followed
    QTest::addColumn<qlonglong>("declared");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<qlonglong>("bodyLimit");

    using L = QByteArrayList;
    QTest::newRow("1.0 with a length ends at the close")
        << L{"HTTP/1.0 200 OK", "Content-Length: 10", ""} << true << 200 << false << 10LL << false
        << -1LL;
    QTest::newRow("1.1 with a length ends at it") << L{"HTTP/1.1 200 OK", "Content-Length: 10", ""}
                                                  << true << 200 << false << 10LL << false << 10LL;
    QTest::newRow("1.1 that closes")
        << L{"HTTP/1.1 200 OK", "Connection: close", "Content-Length: 10", ""} << true << 200
        << false << 10LL << false << -1LL;
    QTest::newRow("1.0 that keeps alive")
        << L{"HTTP/1.0 200 OK", "connection: Keep-Alive", "Content-Length: 7", ""} << true << 200
        << false << 7LL << false << 7LL;
    QTest::newRow("a proxy keeps alive")
        << L{"HTTP/1.0 200 OK", "Proxy-Connection: keep-alive", "Content-Length: 7", ""} << true
        << 200 << false << 7LL << false << 7LL;
    QTest::newRow("a proxy closes")
        << L{"HTTP/1.1 200 OK", "Proxy-Connection: close", "Content-Length: 7", ""} << true << 200
        << false << 7LL << false << -1LL;
    QTest::newRow("1.1, length not a number") << L{"HTTP/1.1 200 OK", "Content-Length: abc", ""}
                                              << true << 200 << false << -1LL << false << -1LL;
    QTest::newRow("1.1, negative length") << L{"HTTP/1.1 200 OK", "Content-Length: -5", ""} << true
                                          << 200 << false << -1LL << false << -1LL;
    QTest::newRow("1.1, length of 20 digits")
        << L{"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999", ""} << true << 200 << false
        << -1LL << false << -1LL;
    QTest::newRow("the last of two lengths counts")
        << L{"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 9", ""} << true << 200
        << false << 9LL << false << 9LL;
    QTest::newRow("chunked on a 1.0 reply")
        << L{"HTTP/1.0 200 OK", "Transfer-Encoding: chunked", ""} << true << 200 << false << -1LL
        << true << -1LL;
    QTest::newRow("chunked beats a length")
        << L{"HTTP/1.1 200 OK", "Content-Length: 5", "Transfer-Encoding: chunked", ""} << true
        << 200 << false << 5LL << true << -1LL;
    QTest::newRow("field names in any case, bare LF")
        << L{"HTTP/1.1 200 OK\n", "CONTENT-length:   42  \n", "\n"} << true << 200 << false << 42LL
        << false << 42LL;
    QTest::newRow("a blank before the colon is another name")
        << L{"HTTP/1.1 200 OK", "Content-Length : 5", "Content-Lengthy: 6", ""} << true << 200
        << false << -1LL << false << -1LL;
    QTest::newRow("head not ended yet") << L{"HTTP/1.1 200 OK", "Content-Length: 5"} << false << 200
                                        << false << 5LL << false << 5LL;
    QTest::newRow("interim head, then the final one")
        << L{"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Content-Length: 3", ""} << true << 200
        << false << 3LL << false << 3LL;
    QTest::newRow("redirect with a Location")
        << L{"HTTP/1.1 302 Found", "Location: /b", "Content-Length: 0", ""} << true << 302 << true
        << 0LL << false << 0LL;
    QTest::newRow("3xx without a Location is final")
        << L{"HTTP/1.1 300 Multiple Choices", "Content-Length: 4", ""} << true << 300 << false
        << 4LL << false << 4LL;
    QTest::newRow("Location on a 200 is final") << L{"HTTP/1.0 200 OK", "Location: /elsewhere", ""}
                                                << true << 200 << false << -1LL << false << -1LL;
    QTest::newRow("the redirect's fields are forgotten")
        << L{"HTTP/1.1 301 Moved", "Location: /b", "Content-Length: 0", "", "HTTP/1.0 200 OK", ""}
        << true << 200 << false << -1LL << false << -1LL;
    QTest::newRow("status without digits")
        << L{"HTTP/1.1 OK", ""} << true << 0 << true << -1LL << false << -1LL;
}

void TestResponseHead::headLines() {
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, ended);
    QFETCH(int, status);
    QFETCH(bool, interim);
    QFETCH(qlonglong, declared);
    QFETCH(bool, chunked);
    QFETCH(qlonglong, bodyLimit);

    ResponseHead head;
    int blankLines = 0;
    int endsTaken = 0;
    for (QByteArray line : lines) {
        if (!line.endsWith('\n')) {
            line += "\r\n";
        }
        blankLines += line == "\r\n" || line == "\n" ? 1 : 0;
        endsTaken += head.take(std::string_view(line.constData(), line.size())) ? 1 : 0;
    }
    QCOMPARE(endsTaken, blankLines); // each blank line ends a head, nothing else does
    QCOMPARE(head.ended(), ended);
    QCOMPARE(head.status(), static_cast<long>(status));
    QCOMPARE(head.interim(true), interim);
    QCOMPARE(head.declaredLength(), declared);
    QCOMPARE(head.chunked(), chunked);
    QCOMPARE(head.bodyLimit(), bodyLimit);
}

void TestResponseHead::framingAgainstCurls_data() {
    QTest::addColumn<QByteArray>("reply");      // the answer to every request but "/b"
    QTest::addColumn<int>("end");               // how the server ends it
    QTest::addColumn<QByteArray>("redirected"); // the answer to "/b"
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("body");         // what the page fetch gives
    QTest::addColumn<QByteArray>("curlsFraming"); // what curl's own framing gives

    const auto row = [](const char* name, const std::string& reply, End end,
                        const std::string& body, const std::string& curls,
                        const std::string& redirected = {}, bool viaProxy = false) {
        QTest::newRow(name) << qbytes(reply) << static_cast<int>(end) << qbytes(redirected)
                            << viaProxy << qbytes(body) << qbytes(curls);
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
}

// The fetch keeps every body that curl's own framing keeps, and more: where the two
// differ, curl's gives a beginning of the fetch's body or nothing.
void TestResponseHead::framingAgainstCurls() {
    QFETCH(QByteArray, reply);
    QFETCH(int, end);
    QFETCH(QByteArray, redirected);
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, curlsFraming);
    // A server that keeps the connection open is left by the idle time-out at worst.
    setFetchTimeouts({5, 3});
    LoopbackServer server;
    const ScriptedReply first{reply.toStdString(), static_cast<End>(end)};
    const ScriptedReply second{redirected.toStdString(), End::Close};
    server.setHandler([&](const RecordedRequest& request) {
        return request.target.ends_with("/b") ? second : first;
    });
    std::string address = server.origin() + "/v/1.shtml";
    if (viaProxy) {
        qputenv("http_proxy", QByteArray::fromStdString(server.origin()));
        address = "http://v.morvane.test/v/1.shtml";
    }

    const FetchResult fetched = fetchPage(address);
    const Bytes curls = fetchWithCurlsFraming(address);

    QCOMPARE(qbytes(fetched.body), body);
    QCOMPARE(qbytes(curls), curlsFraming);
    QVERIFY(body.startsWith(curlsFraming));
}

QTEST_GUILESS_MAIN(TestResponseHead)
#include "test_response_head.moc"
