#include "ui/native_window.h"

#include "ui/own_frame.h"
#include "ui/session_platform.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t root = tree->root;
    std::free(tree);
    return root;
}

bool rootSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    if (reply == nullptr) {
        return false;
    }
    bool found = false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count && !found; ++i) {
        found = atoms[i] == wanted;
    }
    std::free(reply);
    return found;
}

// _NET_FRAME_EXTENTS of `window`: left, right, top, bottom in device pixels.
bool readExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                 QMargins& extents) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (reply == nullptr) {
        return false;
    }
    const bool complete = reply->format == 32 && xcb_get_property_value_length(reply) == 16;
    if (complete) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        extents = QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
    }
    std::free(reply);
    return complete;
}

bool isWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Reports each change of _NET_FRAME_EXTENTS on one window. Qt selects property changes on
// its windows, so the notifications arrive without asking for them.
class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(QWidget* window, xcb_window_t windowId, xcb_atom_t extentsAtom,
                      std::function<void()> onChange)
        : QObject(window), id(windowId), property(extentsAtom), changed(std::move(onChange)) {
        qApp->installNativeEventFilter(this);
    }
    ~FrameExtentsWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window == id && notify->atom == property) {
            // Not from inside the event dispatch: the handler may move the window.
            QTimer::singleShot(0, this, changed);
        }
        return false;
    }

private:
    xcb_window_t id;
    xcb_atom_t property;
    std::function<void()> changed;
};

// The client rectangle, in device pixels, of a window whose outer rectangle, `extents`
// (device pixels) included, is `outer` (logical) centred on `screen`.
QRect deviceClientRect(const QScreen& screen, qreal ratio, QSize outer, const QMargins& extents) {
    const QRect area = screen.geometry();
    const QRect deviceArea(qRound(area.x() * ratio), qRound(area.y() * ratio),
                           qRound(area.width() * ratio), qRound(area.height() * ratio));
    const int width = qRound(outer.width() * ratio);
    const int height = qRound(outer.height() * ratio);
    const int left = deviceArea.x() + (deviceArea.width() - width) / 2;
    const int top = deviceArea.y() + (deviceArea.height() - height) / 2;
    return {left + extents.left(), top + extents.top(), width - extents.left() - extents.right(),
            height - extents.top() - extents.bottom()};
}

// Fixes the size of native window `id` to `client` (device pixels) in its size hints and
// asks for that rectangle, the client area's top left at the position given.
void setDeviceGeometry(xcb_connection_t* connection, xcb_window_t id, const QRect& client) {
    // WM_SIZE_HINTS: flags, x, y, width, height, minimum, maximum, increments, aspects,
    // base size, gravity.
    enum : uint32_t {
        userPosition = 1,
        userSize = 2,
        minimumSize = 16,
        maximumSize = 32,
        gravity = 512
    };
    const auto x = uint32_t(client.x());
    const auto y = uint32_t(client.y());
    const auto width = uint32_t(client.width());
    const auto height = uint32_t(client.height());
    const uint32_t hints[18] = {userPosition | userSize | minimumSize | maximumSize | gravity,
                                x,
                                y,
                                width,
                                height,
                                width,
                                height,
                                width,
                                height,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                XCB_GRAVITY_STATIC};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const uint32_t values[4] = {x, y, width, height};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection);
}

// Places a window to the device pixel now, and again after each time it is shown: the
// toolkit writes its own size hints, in whole logical pixels, while showing.
class DevicePlacement : public QObject {
public:
    explicit DevicePlacement(QWidget* placed) : QObject(placed), window(placed) {
        setObjectName(QStringLiteral("devicePlacement"));
        placed->installEventFilter(this);
    }

    void place(QSize outerSize) {
        outer = outerSize;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window && event->type() == QEvent::Show && !event->spontaneous()) {
            // The show event comes before the toolkit maps the window and writes its hints.
            // (A spontaneous one comes when the window is restored from the task bar,
            // where it stays where the user left it.)
            QTimer::singleShot(0, this, [this] { apply(); });
        }
        return false;
    }

private:
    void apply() {
        xcb_connection_t* connection = x11Connection();
        QScreen* screen = window->screen();
        if (connection == nullptr || screen == nullptr) {
            return;
        }
        const auto id = static_cast<xcb_window_t>(window->winId());
        QMargins extents;
        const xcb_atom_t property = internAtom(connection, "_NET_FRAME_EXTENTS");
        if (property == XCB_ATOM_NONE || !readExtents(connection, id, property, extents)) {
            extents = QMargins();
        }
        const QRect client = deviceClientRect(*screen, window->devicePixelRatioF(), outer, extents);
        if (client.width() > 0 && client.height() > 0) {
            setDeviceGeometry(connection, id, client);
        }
    }

    QWidget* window;
    QSize outer;
};

void raiseAndActivate(QWidget* window) {
    window->raise();
    window->activateWindow();
}

// Asks for the keyboard for a window once, from the event loop after the first expose of its
// native window: by then its first picture has gone to the compositor, so the surface is
// mapped when the (asynchronous) activation request reaches it.
class ActivationOnExpose : public QObject {
public:
    explicit ActivationOnExpose(QWidget* activated) : QObject(activated), window(activated) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !asked) {
            const auto* handle = qobject_cast<QWindow*>(watched);
            if (handle != nullptr && handle->isExposed()) {
                asked = true;
                QTimer::singleShot(0, this, [this] {
                    raiseAndActivate(window);
                    deleteLater();
                });
            }
        }
        return false;
    }

private:
    QWidget* window;
    bool asked = false;
};

} // namespace

void activateWhenShown(QWidget* window) {
    if (!isWayland()) {
        QTimer::singleShot(0, window, [window] { raiseAndActivate(window); });
        return;
    }
    window->winId();
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        return;
    }
    handle->installEventFilter(new ActivationOnExpose(window));
}

void centreOuterInDevicePixels(QWidget* window, QSize outer) {
    if (x11Connection() == nullptr) {
        return;
    }
    auto* placement = window->findChild<DevicePlacement*>(QStringLiteral("devicePlacement"),
                                                          Qt::FindDirectChildrenOnly);
    if (placement == nullptr) {
        placement = new DevicePlacement(window);
    }
    placement->place(outer);
}

void addOwnFrame(QWidget* window) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (isWayland() && !desktopDrawsTitleBars(desktop)) {
        installOwnFrame(window, !desktopHonoursFixedSize(desktop));
    }
}

void requestFrameExtents(QWidget* window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE ||
        !rootSupports(connection, root, request)) {
        return; // no window manager that can tell
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

QMarginsF frameExtents(QWidget* window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        // Elsewhere the platform knows the frame once the native window exists (none where
        // the program draws its own).
        window->winId();
        const QWindow* handle = window->windowHandle();
        return handle != nullptr ? QMarginsF(handle->frameMargins()) : QMarginsF();
    }
    const xcb_atom_t property = internAtom(connection, "_NET_FRAME_EXTENTS");
    QMargins device;
    if (property == XCB_ATOM_NONE ||
        !readExtents(connection, static_cast<xcb_window_t>(window->winId()), property, device)) {
        return {};
    }
    // The window manager counts device pixels; the widget's geometry is logical.
    return QMarginsF(device) / window->devicePixelRatioF();
}

void watchFrameExtents(QWidget* window, std::function<void()> changed) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const xcb_atom_t property = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (property != XCB_ATOM_NONE) {
        new FrameExtentsWatch(window, static_cast<xcb_window_t>(window->winId()), property,
                              std::move(changed));
    }
}

void clearNativeTitle(QWidget* window) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netName, utf8, 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
}
