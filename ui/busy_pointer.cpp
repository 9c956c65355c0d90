#include "ui/busy_pointer.h"

#include <QCursor>
#include <QGuiApplication>

// On X11 the toolkit hands a cursor change to the X server at once (the end-to-end
// checks watch for that), so the busy pointer shows while the thread stays blocked.

BusyPointer::BusyPointer() {
    if (qGuiApp == nullptr) {
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    shown = true;
}

BusyPointer::~BusyPointer() {
    if (shown) {
        QGuiApplication::restoreOverrideCursor();
    }
}
