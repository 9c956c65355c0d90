// The dump's text and its file name, from rows held in a plain list.

#include "parse/dump_text.h"

#include <QtTest>

#include <climits>
#include <vector>

namespace {

std::vector<Text> heldRows;

size_t heldLength(int32_t index) {
    return index >= 0 && size_t(index) < heldRows.size() ? heldRows[size_t(index)].size() : 0;
}

void appendHeld(Text& text, int32_t index) {
    if (index >= 0 && size_t(index) < heldRows.size()) {
        text += heldRows[size_t(index)];
    }
}

} // namespace

class TestDumpText : public QObject {
    Q_OBJECT
private slots:
    void contentJoinsTheFirstTwoRows_data();
    void contentJoinsTheFirstTwoRows();
    void fileNameStaysBeneathTheDirectory_data();
    void fileNameStaysBeneathTheDirectory();
};

void TestDumpText::contentJoinsTheFirstTwoRows_data() {
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no row") << QByteArrayList{} << QByteArray();
    QTest::newRow("title alone") << QByteArrayList{"T"} << QByteArray("T");
    QTest::newRow("title and description") << QByteArrayList{"T", "D"} << QByteArray("TD\r\n");
    QTest::newRow("a whole page") << QByteArrayList{"T", "D", "12.3", "http://m/1.flv"}
                                  << QByteArray("TD\r\n12.3\r\nhttp://m/1.flv\r\n");
    QTest::newRow("empty title and description, empty rows")
        << QByteArrayList{"", "", "", "x"} << QByteArray("\r\n\r\nx\r\n");
    QTest::newRow("bytes kept as they are") << QByteArrayList{"\xb1\xea\xcc\xe2", "\r\n", "\xff"}
                                            << QByteArray("\xb1\xea\xcc\xe2\r\n\r\n\xff\r\n");
}

void TestDumpText::contentJoinsTheFirstTwoRows() {
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArray, expected);
    heldRows.clear();
    for (const QByteArray& row : rows) {
        heldRows.push_back(row.toStdString());
    }
    const Text dump = dumpContent(int32_t(rows.size()), heldLength, appendHeld);
    QCOMPARE(QByteArray::fromStdString(dump), expected);
}

void TestDumpText::fileNameStaysBeneathTheDirectory_data() {
    QTest::addColumn<QByteArray>("titleAndDescription");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ordinary") << QByteArray("标题描述") << QByteArray("标题描述.txt");
    QTest::newRow("nothing") << QByteArray() << QByteArray(".txt");
    QTest::newRow("into a subdirectory") << QByteArray("sub/x") << QByteArray("sub/x.txt");
    QTest::newRow("out by ..") << QByteArray("../x") << QByteArray();
    QTest::newRow("out by .. later") << QByteArray("sub/../../x") << QByteArray();
    QTest::newRow("absolute") << QByteArray("/tmp/x") << QByteArray();
    QTest::newRow("just under a path's length")
        << QByteArray(PATH_MAX - 1, 'a') << QByteArray(PATH_MAX - 1, 'a') + ".txt";
    QTest::newRow("a path's length") << QByteArray(PATH_MAX, 'a') << QByteArray();
    QTest::newRow("ten megabytes") << QByteArray(10 << 20, 'a') << QByteArray();
}

void TestDumpText::fileNameStaysBeneathTheDirectory() {
    QFETCH(QByteArray, titleAndDescription);
    QFETCH(QByteArray, expected);
    const Text name = dumpFileName(
        std::string_view(titleAndDescription.constData(), size_t(titleAndDescription.size())));
    QCOMPARE(QByteArray::fromStdString(name), expected);
}

QTEST_APPLESS_MAIN(TestDumpText)
#include "test_dump_text.moc"
