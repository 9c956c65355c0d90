// The window-system platform the program asks the toolkit for, from the session's
// environment: the X11 platform first in a Wayland session that offers an X display,
// otherwise the toolkit's own choice.

#include "ui/session_platform.h"

#include <QtTest>

#include <map>
#include <string>

class SessionPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data() {
        QTest::addColumn<QString>("environment"); // NAME=VALUE ..., "" for none
        QTest::addColumn<QString>("platform");
        QTest::newRow("GNOME Wayland session with Xwayland")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY=:1 "
               "XDG_CURRENT_DESKTOP=GNOME"
            << "xcb;wayland";
        QTest::newRow("KDE Wayland session with Xwayland")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY=:1 "
               "XDG_CURRENT_DESKTOP=KDE"
            << "xcb;wayland";
        QTest::newRow("a compositor's socket without a session type")
            << "WAYLAND_DISPLAY=wayland-1 DISPLAY=:0"
            << "xcb;wayland";
        QTest::newRow("Wayland session type, default socket")
            << "XDG_SESSION_TYPE=wayland DISPLAY=:0"
            << "xcb;wayland";
        QTest::newRow("Wayland without an X display")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0"
            << "";
        QTest::newRow("Wayland with an empty X display")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY="
            << "";
        QTest::newRow("the user's choice wins")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY=:1 "
               "QT_QPA_PLATFORM=wayland"
            << "";
        QTest::newRow("an empty choice is none")
            << "XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY=:1 QT_QPA_PLATFORM="
            << "xcb;wayland";
        QTest::newRow("X11 session") << "XDG_SESSION_TYPE=x11 DISPLAY=:0"
                                     << "";
        QTest::newRow("X server alone") << "DISPLAY=:0"
                                        << "";
        QTest::newRow("tty session with an X display") << "XDG_SESSION_TYPE=tty DISPLAY=:0"
                                                       << "";
        QTest::newRow("nothing") << ""
                                 << "";
    }

    void choice() {
        QFETCH(QString, environment);
        QFETCH(QString, platform);
        std::map<std::string, std::string> variables;
        for (const QString& setting : environment.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype equals = setting.indexOf(u'=');
            variables[setting.left(equals).toStdString()] = setting.mid(equals + 1).toStdString();
        }
        const std::string chosen = sessionPlatform([&variables](const char* name) -> const char* {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        });
        QCOMPARE(QString::fromStdString(chosen), platform);
    }

    // Which desktops' compositors keep a fixed-size Wayland window fixed, and which draw
    // its title bar.
    void desktops_data() {
        QTest::addColumn<QByteArray>("currentDesktop"); // empty: not set
        QTest::addColumn<bool>("honoursFixedSize");
        QTest::addColumn<bool>("drawsTitleBars");
        QTest::newRow("GNOME") << QByteArray("GNOME") << true << false;
        QTest::newRow("GNOME under another name first")
            << QByteArray("ubuntu:GNOME") << true << false;
        QTest::newRow("GNOME Classic") << QByteArray("GNOME-Classic:GNOME") << true << false;
        QTest::newRow("KDE Plasma") << QByteArray("KDE") << true << true;
        QTest::newRow("lower case") << QByteArray("kde") << true << true;
        QTest::newRow("a name that only starts alike") << QByteArray("GNOMEish") << false << false;
        QTest::newRow("weston, sway and the like") << QByteArray("sway") << false << false;
        QTest::newRow("empty list entries") << QByteArray("::") << false << false;
        QTest::newRow("not set") << QByteArray() << false << false;
    }

    void desktops() {
        QFETCH(QByteArray, currentDesktop);
        QFETCH(bool, honoursFixedSize);
        QFETCH(bool, drawsTitleBars);
        const char* value = currentDesktop.isNull() ? nullptr : currentDesktop.constData();
        QCOMPARE(desktopHonoursFixedSize(value), honoursFixedSize);
        QCOMPARE(desktopDrawsTitleBars(value), drawsTitleBars);
    }
};

QTEST_GUILESS_MAIN(SessionPlatformTest)
#include "test_session_platform.moc"
