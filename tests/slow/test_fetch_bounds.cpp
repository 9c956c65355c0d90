// The fetch's bounds with the client's real settings, against servers that take their
// time on purpose: a trickle after the page, a chain of slow redirects into a page that
// never ends, a real slow link, and bodies beyond the most one fetch holds. Each case
// waits for the real time-outs, so this suite takes minutes.

#include "app/app_state.h"
#include "parse/fetch.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"
#include "support/widget_helpers.h"
#include "ui/main_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <string>
#include <string_view>

namespace {

using End = ScriptedReply::End;
using namespace std::chrono_literals;

constexpr uint64_t mebibyte = 1024 * 1024;
constexpr uint64_t bodyCeiling = 1024 * mebibyte; // the most one fetch may hold
// The longest a click may keep the window from answering, with a second for what the
// click does besides the fetch.
constexpr double clickSecondsAtMost = 121;

const std::string pageAddress = "http://v.morvane.test/v/66/66861.shtml";
const std::string pageStart = "<html><script>var G_MOVIE_TITLE = 'T';var G_OTHER_DESC='D';";

QByteArray qbytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

class TestFetchBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void trickleAfterThePageIsCut();
    void oneDeadlineCoversRedirectsAndBody();
    void slowLinkArrivesWhole();
    void bodyBeyondTheCeilingIsCut_data();
    void bodyBeyondTheCeilingIsCut();

private:
    // Clicks "获取地址" and gives the seconds until the click returned.
    double timedClick();

    std::unique_ptr<LoopbackServer> site; // the page's server, reached as the proxy
    QPointer<MainWindow> window;
};

void TestFetchBounds::initTestCase() {
    clearProxyEnvironment();
    // The client's own settings: nothing here lowers a time-out.
    appState.fetchTimeouts = FetchTimeouts{};
}

void TestFetchBounds::init() {
    site = std::make_unique<LoopbackServer>();
    qputenv("http_proxy", QByteArray::fromStdString(site->origin()));
    window = new MainWindow();
    window->showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->编辑框1->setText(QString::fromStdString(pageAddress));
}

void TestFetchBounds::cleanup() {
    delete window.data();
    site.reset();
    clearProxyEnvironment();
}

void TestFetchBounds::cleanupTestCase() {
    closeFetchContext();
}

double TestFetchBounds::timedClick() {
    const auto start = std::chrono::steady_clock::now();
    window->按钮1->click();
    const double seconds = secondsSince(start);
    qInfo("the click returned after %.1f s with %zu bytes of page", seconds,
          appState.pageText.size());
    return seconds;
}

// The page arrives at once, then 8 bytes every 55 s: far too little to keep a transfer
// going, so it is cut well before the first of them, and the page stays.
void TestFetchBounds::trickleAfterThePageIsCut() {
    const std::string page = pageStart + "</script>" + patternedBytes(2000) + "</html>\n";
    ScriptedReply trickle;
    trickle.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page;
    trickle.dripped = std::string(80, '.');
    trickle.dripPiece = 8;
    trickle.dripInterval = 55s;
    site->setReply(trickle);

    const double seconds = timedClick();

    QVERIFY2(seconds < clickSecondsAtMost, qPrintable(QString::number(seconds)));
    QCOMPARE(qbytes(appState.pageText), qbytes(page)); // not one trickled byte
    QCOMPARE(listRows(), (QList<QByteArray>{"T", "D"}));

    // The window is usable at once: the next click works as usual.
    site->setReply({httpResponse(200, "var G_MOVIE_TITLE = 'next';"), End::Close});
    timedClick();
    QCOMPARE(listRows(), (QList<QByteArray>{"next", ""}));
}

// Two redirects, each answered after 40 s, then a page that goes on with 1.5 KiB every
// 10 s (enough to count as a live transfer) for five minutes. No single step is slow
// enough to be cut on its own; one deadline for the whole click ends it, and what the
// page had brought by then stays.
void TestFetchBounds::oneDeadlineCoversRedirectsAndBody() {
    const std::string page = pageStart + "</script>\n";
    const size_t piece = 1536;
    const size_t pieces = 30;
    const std::string trickled = patternedBytes(piece * pieces);
    site->setHandler([&](const RecordedRequest& request) {
        ScriptedReply reply;
        if (request.target.ends_with("/hop/1")) {
            reply.bytes = httpResponse(302, "", "Location: http://v.morvane.test/v/hop/2\r\n");
            reply.delay = 40s;
        } else if (request.target.ends_with("/hop/2")) {
            reply.bytes = httpResponse(302, "", "Location: " + pageAddress + "?final\r\n");
            reply.delay = 40s;
        } else if (request.target.ends_with("?final")) {
            reply.bytes = "HTTP/1.0 200 OK\r\n\r\n" + page;
            reply.dripped = trickled;
            reply.dripPiece = piece;
            reply.dripInterval = 10s;
        } else {
            reply.bytes = httpResponse(302, "", "Location: http://v.morvane.test/v/hop/1\r\n");
        }
        return reply;
    });

    const double seconds = timedClick();

    QVERIFY2(seconds < clickSecondsAtMost, qPrintable(QString::number(seconds)));
    QCOMPARE(site->requests().size(), size_t(4));
    const std::string whole = page + trickled;
    const std::string_view kept = appState.pageText;
    // About 40 s of the page's trickle arrived before the deadline: at least three pieces
    // of it, and never all.
    QVERIFY2(kept.size() >= page.size() + 3 * piece, qPrintable(QString::number(kept.size())));
    QVERIFY(kept.size() < whole.size());
    QVERIFY(std::string_view(whole).starts_with(kept));
    QCOMPARE(listRows(), (QList<QByteArray>{"T", "D"}));
}

// 100 KB at 2 KB/s: slow, but a live transfer that must arrive whole.
void TestFetchBounds::slowLinkArrivesWhole() {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    const std::string end = "var G_OTHER_DESC='the last bytes';</script></html>\n";
    const std::string opening = "<html><script>var G_MOVIE_TITLE = 'T';";
    const std::string page =
        opening + patternedBytes(100000 - opening.size() - end.size(), opening.size()) + end;
    ScriptedReply slow;
    slow.bytes = head;
    slow.dripped = page;
    slow.dripPiece = 200;
    slow.dripInterval = 100ms;
    site->setReply(slow);

    const double seconds = timedClick();

    QCOMPARE(qbytes(appState.pageText), qbytes(page));
    QCOMPARE(listRows(), (QList<QByteArray>{"T", "the last bytes"}));
    QVERIFY2(seconds < clickSecondsAtMost, qPrintable(QString::number(seconds)));
}

void TestFetchBounds::bodyBeyondTheCeilingIsCut_data() {
    const uint64_t sent = bodyCeiling + 256 * mebibyte;
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("no Content-Length") << QByteArray("HTTP/1.0 200 OK\r\n\r\n");
    QTest::newRow("Content-Length beyond the ceiling") << QByteArray(
        "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(sent) + "\r\n\r\n");
    QTest::newRow("Content-Length far below what comes")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 10485760\r\n\r\n");
    QTest::newRow("persistent, framed beyond the ceiling") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(sent) + "\r\n\r\n");
}

// A body larger than the most one fetch holds: the fetch keeps exactly its first
// 1 GiB, byte for byte, as for a read that fails part-way.
void TestFetchBounds::bodyBeyondTheCeilingIsCut() {
    QFETCH(QByteArray, head);
    ScriptedReply huge;
    huge.bytes = head.toStdString();
    huge.repeated = patternedBytes(mebibyte);
    huge.repeatCount = bodyCeiling / mebibyte + 256; // then the server closes
    site->setReply(huge);
    clearProxyEnvironment();

    const FetchResult fetched = fetchPage(site->origin() + "/v/1.shtml");
    const Bytes& body = fetched.body;

    QCOMPARE(static_cast<uint64_t>(body.size()), bodyCeiling);
    QCOMPARE(QString(fetchEndName(fetched.end)), QString("BodyCeiling"));
    const std::string_view kept = body;
    for (uint64_t at = 0; at < bodyCeiling; at += mebibyte) {
        if (kept.substr(at, mebibyte) != huge.repeated) {
            QFAIL(qPrintable(QStringLiteral("the body differs in the MiB at %1").arg(at)));
        }
    }
}

QTEST_MAIN(TestFetchBounds)
#include "test_fetch_bounds.moc"
