// Copy and open on the result list, through the real widgets, the real clipboard and a
// stand-in for the desktop's opener.

#include "app/toolkit.h"
#include "support/widget_helpers.h"
#include "ui/main_window.h"

#include <QClipboard>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QtTest>

class ResultActionsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void doubleClickCopiesTheRowsExactBytes_data();
    void doubleClickCopiesTheRowsExactBytes();
    void doubleClickWithNoRowSelectedCopiesAnEmptyText();
    void rightPressOpensTheSelectedRowsExactBytes_data();
    void rightPressOpensTheSelectedRowsExactBytes();
    void rightPressOpensOnlyWebAddresses_data();
    void rightPressOpensOnlyWebAddresses();

private:
    QWidget* viewport() const { return window->列表框1->viewport(); }
    QPoint rowCentre(int row) const {
        return window->列表框1->visualItemRect(window->列表框1->item(row)).center();
    }

    QPointer<MainWindow> window;
};

namespace {
const QByteArray gbkTitle = "\xca\xd3\xc6\xb5\xb1\xea\xcc\xe2"; // not valid UTF-8

QList<QByteArray> rows() {
    return {gbkTitle, "desc\twith a tab", "12", "", "http://media.morvane.test:8080/a b/1.flv"};
}
} // namespace

void ResultActionsTest::init() {
    window = new MainWindow();
    window->showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    clearRows();
    for (const QByteArray& row : rows()) {
        addRow(row.toStdString());
    }
}

void ResultActionsTest::cleanup() {
    delete window.data();
}

void ResultActionsTest::doubleClickCopiesTheRowsExactBytes_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("GBK title row") << 0;
    QTest::newRow("row with a tab") << 1;
    QTest::newRow("size row") << 2;
    QTest::newRow("address with a blank") << 4;
}

void ResultActionsTest::doubleClickCopiesTheRowsExactBytes() {
    QFETCH(int, row);
    // Whatever the clipboard held before, a picture included, is replaced.
    auto* picture = new QMimeData();
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(picture);

    // As the window system delivers it: press, release, then the double-click.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowCentre(row));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, rowCentre(row));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->data(QStringLiteral("text/plain")), rows()[row]);
    QVERIFY(!data->hasImage());
}

void ResultActionsTest::doubleClickWithNoRowSelectedCopiesAnEmptyText() {
    QGuiApplication::clipboard()->setText(QStringLiteral("something earlier"));
    selectRow(-1);
    // A double-click below the last row selects nothing.
    const QPoint below(20, window->列表框1->viewport()->height() - 3);
    QVERIFY(window->列表框1->itemAt(below) == nullptr);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, below);

    QCOMPARE(selectedRow(), -1);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QVERIFY(data->hasFormat(QStringLiteral("text/plain")));
    QCOMPARE(data->data(QStringLiteral("text/plain")), QByteArray());
}

void ResultActionsTest::rightPressOpensTheSelectedRowsExactBytes_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("pressed");
    QTest::newRow("address with a blank, pressed on it") << 4 << 4;
    QTest::newRow("address with a blank, pressed on the title") << 4 << 0;
}

void ResultActionsTest::rightPressOpensTheSelectedRowsExactBytes() {
    QFETCH(int, selected);
    QFETCH(int, pressed);
    FakeOpener opener;
    selectRow(selected);

    QTest::mousePress(viewport(), Qt::RightButton, {}, rowCentre(pressed));
    QTest::mouseRelease(viewport(), Qt::RightButton, {}, rowCentre(pressed));

    QVERIFY(opener.waitForRun());
    QCOMPARE(opener.argument(), rows()[selected]);
    QCOMPARE(opener.argumentCount(), QByteArray("1"));
    QCOMPARE(selectedRow(), selected);
}

void ResultActionsTest::rightPressOpensOnlyWebAddresses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("opens");
    // What a page can put in a row that the desktop would hand to some other program.
    QTest::newRow("share on another host") << QByteArray("smb://host/share") << false;
    QTest::newRow("package installer") << QByteArray("apt:pkg") << false;
    QTest::newRow("mail with an attachment") << QByteArray("mailto:x?attach=/etc/passwd") << false;
    QTest::newRow("local file address") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("program path") << QByteArray("/usr/bin/xterm") << false;
    QTest::newRow("size row") << QByteArray("12") << false;
    QTest::newRow("empty row") << QByteArray() << false;
    QTest::newRow("GBK title") << gbkTitle << false;
    QTest::newRow("no slashes after the scheme") << QByteArray("http:example.test") << false;
    QTest::newRow("one slash") << QByteArray("https:/example.test") << false;
    QTest::newRow("blank before the scheme") << QByteArray(" http://example.test/") << false;
    QTest::newRow("other web-like scheme") << QByteArray("ftp://example.test/") << false;
    QTest::newRow("line break") << QByteArray("http://example.test/\ntouch X") << false;
    QTest::newRow("carriage return") << QByteArray("http://example.test/\r") << false;
    QTest::newRow("escape sequence") << QByteArray("https://example.test/\x1b[2J") << false;
    QTest::newRow("tab") << QByteArray("http://example.test/\ta") << false;
    QTest::newRow("delete byte") << QByteArray("http://example.test/\x7f") << false;
    QTest::newRow("first control byte") << QByteArray("http://example.test/\x01") << false;
    QTest::newRow("media address") << QByteArray("http://media.morvane.test:8080/v/1.flv") << true;
    QTest::newRow("upper-case scheme") << QByteArray("HTTP://EXAMPLE.TEST/A") << true;
    QTest::newRow("mixed-case https") << QByteArray("hTtPs://example.test/") << true;
    QTest::newRow("scheme alone") << QByteArray("http://") << true;
    QTest::newRow("blanks and shell characters, unchanged")
        << QByteArray("http://example.test/a b;$(touch X)`id`&|'\"<>") << true;
    QTest::newRow("GBK bytes after the scheme") << QByteArray("http://x/" + gbkTitle) << true;
    QTest::newRow("bytes from 80H up") << QByteArray("http://x/\x80\xff") << true;
}

// Only a web address reaches the desktop's opener: anything else opens nothing. A second
// row that does open follows each press, so that the opener is known to have had its
// chance to run before its runs are looked at.
void ResultActionsTest::rightPressOpensOnlyWebAddresses() {
    QFETCH(QByteArray, text);
    QFETCH(bool, opens);
    const QByteArray afterwards("http://media.morvane.test:8080/afterwards.flv");
    clearRows();
    addRow(text.toStdString());
    addRow(afterwards.toStdString());
    FakeOpener opener;
    const MessageBoxAnswerer seen;

    selectRow(0);
    QTest::mousePress(viewport(), Qt::RightButton, {}, rowCentre(1));
    QTest::mouseRelease(viewport(), Qt::RightButton, {}, rowCentre(1));
    selectRow(1);
    QTest::mousePress(viewport(), Qt::RightButton, {}, rowCentre(0));
    QTest::mouseRelease(viewport(), Qt::RightButton, {}, rowCentre(0));

    const int expectedRuns = opens ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(
        opener.runs().contains(afterwards) && opener.runs().size() >= expectedRuns, 10000);
    QList<QByteArray> expected{afterwards};
    if (opens) {
        expected << text;
    }
    QList<QByteArray> runs = opener.runs();
    std::sort(runs.begin(), runs.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(runs, expected);
    QCOMPARE(opener.argumentCount(), QByteArray("1"));
    QVERIFY(!seen->seen);
    QCOMPARE(QByteArray::fromStdString(rowText(0)), text); // the row itself is untouched
}

QTEST_MAIN(ResultActionsTest)
#include "test_result_actions.moc"
