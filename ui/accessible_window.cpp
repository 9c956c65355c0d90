#include "ui/accessible_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// Qt describes a plain top-level QWidget as a client area; the window is a frame, and
// a window's accessible name is its title.
QAccessibleInterface* mainWindowInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("MainWindow") && object != nullptr && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

} // namespace

void describeMainWindowAsFrame() {
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowInterface);
        return true;
    }();
    (void)installed;
}
