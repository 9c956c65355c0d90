#include "ui/busy_pointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

// Qt sends its requests to the X server when it next waits for events; a window thread
// that blocks right after a change would leave the change unsent until then.
void sendPendingRequests() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* connection = x11->connection()) {
            xcb_flush(connection);
        }
    }
}

} // namespace

BusyPointer::BusyPointer() {
    if (qGuiApp == nullptr) {
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    shown = true;
    sendPendingRequests();
}

BusyPointer::~BusyPointer() {
    if (!shown) {
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    sendPendingRequests();
}
