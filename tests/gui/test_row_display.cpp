// What the result list draws for a row, beside the row's bytes: line breaks and other
// control bytes are drawn visibly, long runs of blanks are drawn shortened, and a long
// row is drawn only as far as it can show; the bytes kept for copy, open and dump are
// the row's own, whole and unchanged.

#include "app/toolkit.h"
#include "support/widget_helpers.h"
#include "ui/display_text.h"
#include "ui/main_window.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QListWidget>
#include <QMimeData>
#include <QtTest>

class RowDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowIsDrawnWithItsBreaksVisible_data();
    void rowIsDrawnWithItsBreaksVisible();
    void rowEndsAtItsFirstZeroByte_data();
    void rowEndsAtItsFirstZeroByte();
    void lineBreakAfterBlanksIsDrawnInsideTheList_data();
    void lineBreakAfterBlanksIsDrawnInsideTheList();
    void longRowIsDrawnOnlyAsFarAsItCanShow_data();
    void longRowIsDrawnOnlyAsFarAsItCanShow();
    void longRowIsCopiedWhole();

private:
    QString drawn(int row) const { return window->列表框1->item(row)->text(); }

    QPointer<MainWindow> window;
};

namespace {

const QString ellipsis(QChar(0x2026));

QString spaces(int count) {
    return QString(count, QLatin1Char(' '));
}

} // namespace

void RowDisplayTest::init() {
    window = new MainWindow();
    window->showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    clearRows();
}

void RowDisplayTest::cleanup() {
    delete window.data();
}

void RowDisplayTest::rowIsDrawnWithItsBreaksVisible_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("shown");

    const QByteArray media("http://media.morvane.test:8080/v/12/1");
    QTest::newRow("command line behind blanks and a line feed")
        << media + QByteArray(120, ' ') + "\ntouch X #.flv"
        << QString::fromLatin1(media) + spaces(3) + ellipsis + QChar(0x240A) +
               QStringLiteral("touch X #.flv");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringLiteral("a\u240D\u240Ab");
    QTest::newRow("other control bytes") << QByteArray("\x01\x0b\x0c\x1b\x1f\x7f")
                                         << QStringLiteral("\u2401\u240B\u240C\u241B\u241F\u2421");
    QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8"
                                                                 "b\xe2\x80\xa9"
                                                                 "c\xc2\x85"
                                                                 "d")
                                                   << QStringLiteral("a\u2424b\u2424c\u2424d");
    QTest::newRow("a tab stays a tab") << QByteArray("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("two tabs stay") << QByteArray("a\t\tb") << QStringLiteral("a\t\tb");
    QTest::newRow("a run of tabs is shortened")
        << QByteArray("a\t\t\t\t\t\t\t\tb")
        << QStringLiteral("a\t") + ellipsis + QStringLiteral("b");
    QTest::newRow("eight blanks stay") << QByteArray("a" + QByteArray(8, ' ') + "b")
                                       << QStringLiteral("a") + spaces(8) + QStringLiteral("b");
    QTest::newRow("nine blanks are shortened")
        << QByteArray("a" + QByteArray(9, ' ') + "b")
        << QStringLiteral("a") + spaces(3) + ellipsis + QStringLiteral("b");
    QTest::newRow("blanks and a tab together")
        << QByteArray("a \t     b") << QStringLiteral("a ") + ellipsis + QStringLiteral("b");
    QTest::newRow("no-break spaces")
        << QByteArray("a" + QByteArray("\xc2\xa0").repeated(12) + "b")
        << QStringLiteral("a") + QString(3, QChar(0xA0)) + ellipsis + QStringLiteral("b");
    QTest::newRow("ideographic spaces")
        << QByteArray("a" + QByteArray("\xe3\x80\x80").repeated(12) + "b")
        << QStringLiteral("a") + QString(3, QChar(0x3000)) + ellipsis + QStringLiteral("b");
    QTest::newRow("zero-width spaces")
        << QByteArray("a" + QByteArray("\xe2\x80\x8b").repeated(12) + "b")
        << QStringLiteral("a") + QString(3, QChar(0x200B)) + ellipsis + QStringLiteral("b");
    QTest::newRow("stacked combining marks")
        << QByteArray("a" + QByteArray("\xcc\x81").repeated(20) + "b")
        << QStringLiteral("a") + QString(3, QChar(0x301)) + ellipsis + QStringLiteral("b");
    QTest::newRow("joined emoji stay as they are")
        << QByteArray("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 e\xcc\x81")
        << QStringLiteral("\U0001F468\u200D\U0001F469 e\u0301");
    QTest::newRow("trailing blanks")
        << QByteArray("a" + QByteArray(40, ' ')) << QStringLiteral("a") + spaces(3) + ellipsis;
    QTest::newRow("GBK row with a line break") << QByteArray("\xca\xd3\xc6\xb5\r\n\xb1\xea\xcc\xe2")
                                               << QStringLiteral("视频\u240D\u240A标题");
    QTest::newRow("UTF-8 row") << QByteArray("视频 标题") << QStringLiteral("视频 标题");
    QTest::newRow("ordinary address") << media << QString::fromLatin1(media);
}

void RowDisplayTest::rowIsDrawnWithItsBreaksVisible() {
    QFETCH(QByteArray, row);
    QFETCH(QString, shown);
    addRow(row.toStdString());
    QCOMPARE(drawn(0), shown);
    QCOMPARE(QByteArray::fromStdString(rowText(0)), row);
}

void RowDisplayTest::rowEndsAtItsFirstZeroByte_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QString>("shown");
    // What follows the zero byte is neither kept nor drawn, nor does it decide how the
    // bytes before it are decoded.
    QTest::newRow("ASCII") << QByteArray("ab\0\ncd", 6) << QByteArray("ab") << QStringLiteral("ab");
    QTest::newRow("UTF-8 before bytes that are not")
        << QByteArray("视频\0\xff\xfe", 9) << QByteArray("视频") << QStringLiteral("视频");
    QTest::newRow("zero first") << QByteArray("\0abc", 4) << QByteArray() << QString();
}

void RowDisplayTest::rowEndsAtItsFirstZeroByte() {
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, kept);
    QFETCH(QString, shown);
    addRow(row.toStdString());
    QCOMPARE(rowCount(), 1);
    QCOMPARE(drawn(0), shown);
    QCOMPARE(QByteArray::fromStdString(rowText(0)), kept);
    QCOMPARE(rowLength(0), std::size_t(kept.size()));
}

void RowDisplayTest::lineBreakAfterBlanksIsDrawnInsideTheList_data() {
    QTest::addColumn<QByteArray>("blanks");
    QTest::newRow("blanks") << QByteArray(120, ' ');
    QTest::newRow("no-break spaces") << QByteArray("\xc2\xa0").repeated(120);
    QTest::newRow("ideographic spaces") << QByteArray("\xe3\x80\x80").repeated(120);
    QTest::newRow("a megabyte of blanks") << QByteArray(1 << 20, ' ');
    QTest::newRow("zero-width spaces past what is drawn")
        << QByteArray("\xe2\x80\x8b").repeated(2 * rowDisplayLength);
}

// What follows the blanks, the line break first, is drawn where the list still shows it.
void RowDisplayTest::lineBreakAfterBlanksIsDrawnInsideTheList() {
    QFETCH(QByteArray, blanks);
    addRow(("http://media.morvane.test:8080/v/12/1" + blanks + "\ntouch X #.flv").toStdString());
    const QString shown = drawn(0);
    const qsizetype lineFeed = shown.indexOf(QChar(0x240A));
    QVERIFY2(lineFeed > 0, qPrintable(shown.left(200)));
    QVERIFY(shown.endsWith(QStringLiteral("touch X #.flv")));
    const QFontMetrics metrics(window->列表框1->font());
    QVERIFY(metrics.horizontalAdvance(shown.left(lineFeed + 1)) <
            window->列表框1->viewport()->width());
}

void RowDisplayTest::longRowIsDrawnOnlyAsFarAsItCanShow_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("start"); // what the drawn text begins with
    QTest::newRow("10 MB title") << QByteArray(10 << 20, 'x') << QString(100, QLatin1Char('x'));
    QTest::newRow("10 MB of UTF-8")
        << QByteArray("视频").repeated((10 << 20) / 6) << QStringLiteral("视频").repeated(50);
    QTest::newRow("10 MB of GBK") << QByteArray("\xca\xd3\xc6\xb5").repeated((10 << 20) / 4)
                                  << QStringLiteral("视频").repeated(50);
    QTest::newRow("10 MB of line feeds")
        << QByteArray(10 << 20, '\n') << QString(100, QChar(0x240A));
}

void RowDisplayTest::longRowIsDrawnOnlyAsFarAsItCanShow() {
    QFETCH(QByteArray, row);
    QFETCH(QString, start);
    addRow("before");
    addRow(row.toStdString());
    addRow("after");
    const QString shown = drawn(1);
    // Enough to fill the list's width many times over, and no more than a few thousand
    // characters to lay out on every paint.
    QVERIFY2(shown.size() >= 1000 && shown.size() <= 8192,
             qPrintable(QString::number(shown.size())));
    QVERIFY(shown.startsWith(start));
    QCOMPARE(rowCount(), 3);
    QCOMPARE(drawn(2), QStringLiteral("after"));
    QVERIFY(QByteArray::fromStdString(rowText(1)) == row);
}

void RowDisplayTest::longRowIsCopiedWhole() {
    const QByteArray row = "http://media.morvane.test:8080/" + QByteArray(10 << 20, 'a') + ".flv";
    addRow("title");
    addRow(row.toStdString());
    const QRect rect = window->列表框1->visualItemRect(window->列表框1->item(1));
    QTest::mouseClick(window->列表框1->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(window->列表框1->viewport(), Qt::LeftButton, {}, rect.center());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QVERIFY(data->data(QStringLiteral("text/plain")) == row);
}

QTEST_MAIN(RowDisplayTest)
#include "test_row_display.moc"
