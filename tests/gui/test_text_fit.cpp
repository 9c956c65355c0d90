// Every control's text whole inside its box under the desktops' default fonts, in the
// desktop's font family, at the desktop's size wherever that fits.

#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// The part of a control its style draws the text in.
QRectF textArea(QWidget* control) {
    QStyleOptionButton option;
    option.initFrom(control);
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        option.text = check->text();
        return control->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, control);
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        option.text = button->text();
        return control->style()->subElementRect(QStyle::SE_PushButtonContents, &option, control);
    }
    return control->contentsRect();
}

QString textOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return label->text();
    }
    return qobject_cast<QAbstractButton*>(control)->text();
}

// The rightmost column of `image` within `area` that holds a pixel darker than the ground.
int lastInkedColumn(const QImage& image, const QRect& area) {
    const QColor ground = image.pixelColor(area.right(), area.top());
    for (int x = area.right(); x >= area.left(); --x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) + 60 < ground.lightness()) {
                return x;
            }
        }
    }
    return -1;
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QApplication::setFont(originalFont); }

    void textsAreWholeUnderDesktopFonts_data() {
        QTest::addColumn<QFont>("desktop");
        QTest::newRow("the toolkit's default") << QFont();
        // GNOME's default is Cantarell 11, KDE Plasma's Noto Sans 10: where those families
        // are not installed, fontconfig draws them with its fallback, as on such a machine.
        QTest::newRow("GNOME's default") << QFont(QStringLiteral("Cantarell"), 11);
        QTest::newRow("KDE Plasma's default") << QFont(QStringLiteral("Noto Sans"), 10);
        QTest::newRow("DejaVu Sans 13 pt") << QFont(QStringLiteral("DejaVu Sans"), 13);
        QFont pixels(QStringLiteral("DejaVu Sans"));
        pixels.setPixelSize(19);
        QTest::newRow("a font sized in pixels") << pixels;
    }

    void textsAreWholeUnderDesktopFonts() {
        QFETCH(QFont, desktop);
        QApplication::setFont(desktop);
        MainWindow window;
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry().size(), QSize(505, 250));

        const QImage image = window.grab().toImage();
        const qreal desktopPoints = QFontInfo(QApplication::font()).pointSizeF();
        for (QWidget* control : std::initializer_list<QWidget*>{window.标签1, window.按钮1,
                                                                window.标签2, window.选择框1}) {
            const QString name = control->objectName();
            const QFont used = control->font();
            QCOMPARE(used.family(), QApplication::font().family());
            const QFontMetricsF metrics(used);
            const QRectF area = textArea(control);
            QVERIFY2(metrics.horizontalAdvance(textOf(control)) <= area.width(),
                     qPrintable(name + QStringLiteral(": %1 wide in %2")
                                           .arg(metrics.horizontalAdvance(textOf(control)))
                                           .arg(area.width())));
            QVERIFY2(metrics.tightBoundingRect(textOf(control)).height() <= area.height(),
                     qPrintable(name));
            // Smaller only where the desktop's size would not fit.
            const QFontMetricsF desktopMetrics(QApplication::font());
            const bool desktopFits =
                desktopMetrics.horizontalAdvance(textOf(control)) <= area.width() &&
                desktopMetrics.tightBoundingRect(textOf(control)).height() <= area.height();
            QCOMPARE(QFontInfo(used).pointSizeF() == desktopPoints, desktopFits);
            QVERIFY(control->toolTip().isEmpty());
        }
        // What is drawn: the instruction line's last character ends before the label's
        // right edge, where a cut text would reach it.
        const QRect line = window.标签1->geometry();
        QVERIFY(lastInkedColumn(image, line) >= line.left());
        QVERIFY2(lastInkedColumn(image, line) < line.right() - 1,
                 qPrintable(QString::number(lastInkedColumn(image, line))));
    }

    // A font far too large for the window: it stays fixed, each text fits at a smaller
    // size or, where even the smallest readable one would cut it, the control's tool tip
    // carries it whole.
    void aHugeFontLeavesEveryTextReadable() {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        MainWindow window;
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry().size(), QSize(505, 250));
        for (QWidget* control : std::initializer_list<QWidget*>{window.标签1, window.按钮1,
                                                                window.标签2, window.选择框1}) {
            const QFontMetricsF metrics(control->font());
            const bool whole =
                metrics.horizontalAdvance(textOf(control)) <= textArea(control).width();
            QVERIFY2(whole || control->toolTip() == textOf(control),
                     qPrintable(control->objectName()));
            QVERIFY(QFontInfo(control->font()).pointSizeF() < 40);
        }
    }

    // The desktop's font changes while the window is open: the texts fit the new one.
    void aFontChangeWhileOpenIsFollowed() {
        MainWindow window;
        window.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        // The toolkit passes the change on from its event loop.
        QTRY_VERIFY(QFontMetricsF(window.标签1->font()).horizontalAdvance(window.标签1->text()) <=
                        window.标签1->contentsRect().width() &&
                    window.标签1->font().family() == QStringLiteral("DejaVu Sans"));
        QVERIFY(QFontInfo(window.标签1->font()).pointSizeF() < 14);
    }

private:
    const QFont originalFont = QApplication::font();
};

QTEST_MAIN(TextFitTest)
#include "test_text_fit.moc"
