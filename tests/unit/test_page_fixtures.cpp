// Every fixture page against the rows written beside it: the rows the program builds from
// a page (searchPage, then resultRows) are compared with NAME.expected. The row the list
// then selects is checked where the click selects it, through the real window
// (tests/gui/test_click.cpp).

#include "parse/result_rows.h"
#include "support/fixture_rows.h"
#include "tests/support/reference_rows.h"

#include <QByteArray>
#include <QDir>
#include <QTest>

#include <string>
#include <vector>

namespace {

QString pagesDir() {
    return QStringLiteral(MORVANE_FIXTURES_DIR "/pages");
}

QByteArray escaped(const std::string& bytes) {
    return QByteArray::fromStdString(fixture_rows::escapeRow(bytes));
}

} // namespace

class TestPageFixtures : public QObject {
    Q_OBJECT

private slots:
    void escapeFormat_data();
    void escapeFormat();
    void malformedExpectedRefused_data();
    void malformedExpectedRefused();
    void fixtureRows_data();
    void fixtureRows();
};

void TestPageFixtures::escapeFormat_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain ASCII") << QByteArray("Harbour 'Lights'; 50%")
                                 << QByteArray("Harbour 'Lights'; 50%");
    QTest::newRow("named escapes") << QByteArray("a\\b\r\nc\td") << QByteArray("a\\\\b\\r\\nc\\td");
    QTest::newRow("other control bytes and DEL")
        << QByteArray("\x01\x1F\x7F", 3) << QByteArray("\\x01\\x1F\\x7F");
    QTest::newRow("GBK bytes") << QByteArray("\xB8\xDB\xBF\xDA")
                               << QByteArray("\\xB8\\xDB\\xBF\\xDA");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPageFixtures::escapeFormat() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, line);

    QCOMPARE(escaped(bytes.toStdString()), line);
    const auto decoded = fixture_rows::decodeRow(line.toStdString());
    QVERIFY(decoded.has_value());
    QCOMPARE(QByteArray::fromStdString(*decoded), bytes);
}

void TestPageFixtures::malformedExpectedRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("no selected line") << QByteArray("Harbour\n");
    QTest::newRow("selected not a number") << QByteArray("selected: five\nA\n");
    QTest::newRow("last line without LF") << QByteArray("selected: 0\nA");
    QTest::newRow("unknown escape") << QByteArray("selected: 0\na\\qb\n");
    QTest::newRow("cut-short hex escape") << QByteArray("selected: 0\na\\xB\n");
    QTest::newRow("bad hex digit") << QByteArray("selected: 0\na\\xG1\n");
    QTest::newRow("lone backslash at the end") << QByteArray("selected: 0\na\\\n");
    QTest::newRow("raw high byte") << QByteArray("selected: 0\n\xB8\xDB\n");
    QTest::newRow("raw CR") << QByteArray("selected: 0\nab\r\n");
}

void TestPageFixtures::malformedExpectedRefused() {
    QFETCH(QByteArray, content);
    QVERIFY(!fixture_rows::parseExpected(content.toStdString()).has_value());
}

void TestPageFixtures::fixtureRows_data() {
    QTest::addColumn<QString>("pagePath");
    QTest::addColumn<QString>("expectedPath");

    const QDir dir(pagesDir());
    const QStringList pages = dir.entryList({QStringLiteral("*.page")}, QDir::Files, QDir::Name);
    // The fixtures the other tests rely on must all be there.
    for (const char* name : {"gbk_crlf", "utf8", "seven_rows", "title_desc_only", "empty",
                             "not_found", "title_multiline", "sizes_status", "flv_capitals"}) {
        QVERIFY2(pages.contains(QString::fromLatin1(name) + QStringLiteral(".page")), name);
    }
    for (const QString& page : pages) {
        const QString name = page.chopped(5);
        QTest::newRow(qPrintable(name))
            << dir.filePath(page) << dir.filePath(name + QStringLiteral(".expected"));
    }
}

void TestPageFixtures::fixtureRows() {
    QFETCH(QString, pagePath);
    QFETCH(QString, expectedPath);

    const auto page = fixture_rows::readFileBytes(pagePath.toStdString());
    QVERIFY2(page.has_value(), qPrintable(pagePath));
    const auto expected = fixture_rows::readExpected(expectedPath.toStdString());
    QVERIFY2(expected.has_value(),
             qPrintable(expectedPath + QStringLiteral(": missing or malformed")));

    const PageMatches found = searchPage(compilePagePatterns(), *page);
    QVERIFY(found.finished);
    const std::vector<ResultRow> rows = resultRows(*page, found);

    QList<QByteArray> actualLines;
    QList<int> actualPasses;
    for (const ResultRow& row : rows) {
        actualLines << escaped(row.text);
        actualPasses << row.pass;
    }
    QList<QByteArray> expectedLines;
    for (const std::string& row : expected->rows) {
        expectedLines << escaped(row);
    }
    QCOMPARE(actualLines, expectedLines);

    // The pass of each row, from the page read by hand.
    const std::vector<int> byHand = reference::rowPasses(reference::pageMatches(*page));
    const QList<int> expectedPasses(byHand.begin(), byHand.end());
    QCOMPARE(actualPasses, expectedPasses);
}

QTEST_GUILESS_MAIN(TestPageFixtures)
#include "test_page_fixtures.moc"
