#include "ui/program_icon.h"

#include <QString>

// The pictures are compiled into the GUI library as a resource. Nothing else refers to
// that object file, so the linker would leave it out of the program: registering the
// resource by name pulls it in. (Outside any namespace: the macro declares the
// resource's registration function where it stands.)
static void registerIconResource() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

QIcon programIcon() {
    registerIconResource();
    QIcon icon;
    for (const int size : programIconSizes) {
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/morvane-resolver.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}
