// The window on desktops other than a plain light one: its colours under any palette,
// its icon, what screen readers are told, and the pointer while a page is fetched.

#include "support/loopback_server.h"
#include "ui/main_window.h"
#include "ui/readable_palette.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QtTest>

#include <atomic>
#include <map>

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// A system palette generated from a face and a button colour, as a theme gives it.
QPalette themePalette(const QColor& face, const QColor& button) {
    return QPalette(button, face);
}

// The contrast of the text drawn in `area` of `image` with the ground around it: the
// most frequent colour there is the ground, the pixel that stands out most from it is
// the text. 1 when nothing is drawn.
double drawnContrast(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            ground = colour;
        }
    }
    double best = 1.0;
    for (const auto& entry : counts) {
        best = std::max(best, contrastRatio(QColor(entry.first), QColor(ground)));
    }
    return best;
}

// A style whose own palette is dark, so that only a palette of the window's own can help.
class DarkStandardStyle : public QProxyStyle {
public:
    DarkStandardStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QPalette standardPalette() const override {
        return themePalette(QColor(30, 30, 30), QColor(40, 40, 40));
    }
};

} // namespace

class DesktopLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void ownColoursStayReadableOnEveryPalette_data();
    void ownColoursStayReadableOnEveryPalette();
    void paletteFollowsAThemeChangeWhileOpen();
    void iconIsTheProgramsPictureAtEverySize_data();
    void iconIsTheProgramsPictureAtEverySize();
    void screenReadersGetNamesAndRoles_data();
    void screenReadersGetNamesAndRoles();
    void pointerIsBusyDuringTheFetchOnly_data();
    void pointerIsBusyDuringTheFetchOnly();

private:
    void openWindow();

    QPalette systemPalette;
    std::unique_ptr<LoopbackServer> proxy;
    QPointer<MainWindow> window;
};

void DesktopLookTest::initTestCase() {
    systemPalette = QApplication::palette();
    proxy = std::make_unique<LoopbackServer>();
    qputenv("http_proxy", QByteArray::fromStdString(proxy->origin()));
    qunsetenv("no_proxy");
}

void DesktopLookTest::cleanup() {
    proxy->setReply({httpResponse(200, "<html></html>"), ScriptedReply::End::Close});
    proxy->clearRequests();
    delete window.data();
    QApplication::setPalette(systemPalette);
    if (dynamic_cast<DarkStandardStyle*>(QApplication::style()) != nullptr ||
        QApplication::style()->name() != QLatin1String("fusion")) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
}

void DesktopLookTest::openWindow() {
    window = new MainWindow();
    window->showCentred();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void DesktopLookTest::ownColoursStayReadableOnEveryPalette_data() {
    QTest::addColumn<QPalette>("system");
    QTest::addColumn<QString>("style"); // "": the toolkit's; "dark-standard": see above
    QTest::addColumn<bool>("keepsSystem");
    const QColor white(255, 255, 255);
    QTest::newRow("toolkit default") << systemPalette << QString() << true;
    QTest::newRow("light blue-grey theme")
        << themePalette(QColor(239, 240, 241), QColor(252, 252, 252)) << QString() << true;
    QTest::newRow("light warm theme")
        << themePalette(QColor(246, 245, 244), QColor(246, 245, 244)) << QString() << true;
    QTest::newRow("white") << themePalette(white, white) << QString() << true;
    QTest::newRow("dark blue-grey theme")
        << themePalette(QColor(42, 46, 50), QColor(49, 54, 59)) << QString() << false;
    QTest::newRow("dark grey theme")
        << themePalette(QColor(53, 53, 53), QColor(60, 60, 60)) << QString() << false;
    QTest::newRow("black") << themePalette(QColor(0, 0, 0), QColor(0, 0, 0)) << QString() << false;
    // Black still reads on mid grey; the blue check-box text does not.
    QTest::newRow("mid grey") << themePalette(QColor(128, 128, 128), QColor(128, 128, 128))
                              << QString() << false;
    QPalette faintButton = systemPalette;
    faintButton.setColor(QPalette::ButtonText, QColor(225, 225, 225));
    QTest::newRow("light face, button text that does not read")
        << faintButton << QString() << false;
    QTest::newRow("dark theme, style without a light palette")
        << themePalette(QColor(42, 46, 50), QColor(49, 54, 59)) << QStringLiteral("dark-standard")
        << false;
    // The style people install so that the toolkit's programs match a dark GNOME: its own
    // palette is the system's, and it draws buttons and check boxes in its own dark colours.
    QTest::newRow("Adwaita-Dark style") << QPalette() << QStringLiteral("Adwaita-Dark") << false;
}

void DesktopLookTest::ownColoursStayReadableOnEveryPalette() {
    QFETCH(QPalette, system);
    QFETCH(QString, style);
    QFETCH(bool, keepsSystem);
    if (style == QLatin1String("dark-standard")) {
        // The window asks its style for a light palette; this one has none to offer.
        QApplication::setStyle(new DarkStandardStyle);
    } else if (!style.isEmpty()) {
        QStyle* installed = QStyleFactory::create(style);
        if (installed == nullptr) {
            QSKIP("the Adwaita-Dark style is not installed (package adwaita-qt6)");
        }
        QApplication::setStyle(installed);
        system = installed->standardPalette();
    }
    QApplication::setPalette(system);
    openWindow();

    // The window's own colours are kept whatever the palette.
    QCOMPARE(window->标签1->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QCOMPARE(window->标签2->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QCOMPARE(window->选择框1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(window->列表框1->palette().color(QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(window->列表框1->palette().color(QPalette::Base), QColor(255, 255, 255));

    const QPalette shown = window->palette();
    if (keepsSystem) {
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::Button, QPalette::ButtonText, QPalette::Base,
              QPalette::Highlight, QPalette::Text}) {
            QCOMPARE(shown.color(role), QApplication::palette().color(role));
        }
    } else {
        // Light throughout: the face, the button and the check box's box.
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::Button, QPalette::Base}) {
            QVERIFY2(contrastRatio(shown.color(role), Qt::black) >= readableContrast,
                     qPrintable(shown.color(role).name()));
        }
        QVERIFY(contrastRatio(window->选择框1->palette().color(QPalette::Base), Qt::black) >=
                readableContrast);
        QVERIFY(contrastRatio(shown.color(QPalette::ButtonText), shown.color(QPalette::Button)) >=
                readableContrast);
    }

    // What is drawn reads: the instruction line, the caption and the check-box text on
    // the face, and the button's text on the button.
    const QImage image = window->grab().toImage();
    const struct {
        const char* what;
        QRect area;
    } areas[] = {
        {"instruction", window->标签1->geometry().adjusted(0, 1, 0, -1)},
        {"caption", window->标签2->geometry().adjusted(0, 1, 0, -1)},
        {"check-box text", window->选择框1->geometry().adjusted(24, 1, 0, -1)},
        {"button text", window->按钮1->geometry().adjusted(4, 4, -4, -4)},
    };
    for (const auto& [what, area] : areas) {
        const double contrast = drawnContrast(image, area);
        QVERIFY2(contrast >= readableContrast,
                 qPrintable(QStringLiteral("%1: %2:1").arg(QLatin1String(what)).arg(contrast)));
    }
    // The check-box text is drawn blue, whatever the style does with other texts.
    const QRect checkText = window->选择框1->geometry().adjusted(24, 1, 0, -1);
    int blue = 0;
    for (int y = checkText.top(); y <= checkText.bottom(); ++y) {
        for (int x = checkText.left(); x <= checkText.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            blue += pixel.blue() > 180 && pixel.red() < 90 && pixel.green() < 90 ? 1 : 0;
        }
    }
    QVERIFY2(blue >= 20, qPrintable(QStringLiteral("%1 blue pixels").arg(blue)));
}

void DesktopLookTest::paletteFollowsAThemeChangeWhileOpen() {
    openWindow();
    const QColor lightFace = window->palette().color(QPalette::Window);

    QApplication::setPalette(themePalette(QColor(42, 46, 50), QColor(49, 54, 59)));
    QTRY_VERIFY(contrastRatio(window->palette().color(QPalette::Window), Qt::black) >=
                readableContrast);

    // Back on a light theme the window follows the system's palette again.
    QPalette warm = themePalette(QColor(246, 245, 244), QColor(246, 245, 244));
    QApplication::setPalette(warm);
    QTRY_COMPARE(window->palette().color(QPalette::Window), QColor(246, 245, 244));
    QVERIFY(lightFace != QColor(246, 245, 244));
}

void DesktopLookTest::iconIsTheProgramsPictureAtEverySize_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("scale");
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QTest::addRow("%d px", size) << size << 1.0;
    }
    QTest::newRow("16 px at scale 2") << 16 << 2.0;
    QTest::newRow("128 px at scale 2") << 128 << 2.0;
}

void DesktopLookTest::iconIsTheProgramsPictureAtEverySize() {
    QFETCH(int, size);
    QFETCH(qreal, scale);
    openWindow();
    const QIcon icon = window->windowIcon();
    // A picture of its own at each size, so that nothing is stretched.
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));

    const QImage image =
        icon.pixmap(QSize(size, size), scale).toImage().convertToFormat(QImage::Format_ARGB32);
    const int pixels = int(size * scale);
    QCOMPARE(image.size(), QSize(pixels, pixels));
    // A white play triangle on a red rounded square, transparent in the corners.
    const auto at = [&](double x, double y) {
        return QColor::fromRgba(image.pixel(int(x * pixels), int(y * pixels)));
    };
    QCOMPARE(at(0.0, 0.0).alpha(), 0);
    QCOMPARE(at(0.99, 0.99).alpha(), 0);
    for (const QColor red : {at(0.2, 0.5), at(0.5, 0.15), at(0.85, 0.8)}) {
        QVERIFY2(red.alpha() == 255 && red.red() > 150 && red.green() < 80 && red.blue() < 80,
                 qPrintable(red.name(QColor::HexArgb)));
    }
    for (const QColor white : {at(0.48, 0.5), at(0.42, 0.35), at(0.42, 0.65)}) {
        QVERIFY2(white.alpha() == 255 && qGray(white.rgb()) > 230,
                 qPrintable(white.name(QColor::HexArgb)));
    }
}

void DesktopLookTest::screenReadersGetNamesAndRoles_data() {
    QTest::addColumn<QString>("control"); // empty: the window itself
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("window") << QString() << int(QAccessible::Window)
                            << QString::fromUtf8(mainWindowTitle);
    QTest::newRow("address box")
        << "编辑框1" << int(QAccessible::EditableText)
        << "复制视频所在页面的地址（浏览器地址栏），输入到下方并点击获取。";
    QTest::newRow("result list") << "列表框1" << int(QAccessible::List)
                                 << "获取结果( 请双击复制链接 or 右击-打开下载链接 )";
}

void DesktopLookTest::screenReadersGetNamesAndRoles() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    openWindow();
    QObject* object = control.isEmpty() ? static_cast<QObject*>(window.data())
                                        : window->findChild<QWidget*>(control);
    QVERIFY(object != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    QVERIFY(accessible != nullptr);
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

void DesktopLookTest::pointerIsBusyDuringTheFetchOnly_data() {
    QTest::addColumn<ScriptedReply>("reply");
    QTest::newRow("page arrives") << ScriptedReply{httpResponse(200, "<html></html>"),
                                                   ScriptedReply::End::Close};
    QTest::newRow("fetch fails") << ScriptedReply{std::string(), ScriptedReply::End::Reset};
}

void DesktopLookTest::pointerIsBusyDuringTheFetchOnly() {
    QFETCH(ScriptedReply, reply);
    openWindow();

    // An event waiting before the click: handling it before the fetch would mean that
    // the pointer was shown by running the event loop.
    class Marker : public QObject {
    public:
        std::atomic<bool> handled{false};
        bool event(QEvent* event) override {
            if (event->type() == QEvent::User) {
                handled = true;
                return true;
            }
            return QObject::event(event);
        }
    } marker;
    std::atomic<int> shapeDuringFetch{-1};
    std::atomic<bool> markerHandledBeforeFetch{true};
    proxy->setHandler([&](const RecordedRequest&) {
        // The window thread is blocked in the fetch while this runs.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapeDuringFetch = cursor != nullptr ? int(cursor->shape()) : -2;
        markerHandledBeforeFetch = marker.handled.load();
        return reply;
    });
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    window->按钮1->click();

    QCOMPARE(proxy->requests().size(), size_t(1));
    QCOMPARE(shapeDuringFetch.load(), int(Qt::WaitCursor));
    QVERIFY(!markerHandledBeforeFetch.load());
    QVERIFY(marker.handled.load()); // by the click's own processEvents, after the fetch
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(DesktopLookTest)
#include "test_desktop_look.moc"
