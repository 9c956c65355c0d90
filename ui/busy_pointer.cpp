// The busy pointer of the toolkit operations.

#include "ui/busy_pointer.h"

#include <QCursor>
#include <QGuiApplication>

// On X11 the toolkit hands a cursor change to the X server at once (the end-to-end
// checks watch for that), so the busy pointer shows while the thread stays blocked.
// Restoring with nothing set is a no-op, so hiding without an application is too.

void showBusyPointer() {
    if (qGuiApp != nullptr) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void hideBusyPointer() {
    if (qGuiApp != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
}
