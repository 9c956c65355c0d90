// The two actions on the result list: copy a row, or open it with the desktop.

#include "app/handlers.h"
#include "app/toolkit.h"

void onResultDoubleClicked() {
    copyToClipboard(rowText(selectedRow()));
}

void onResultRightPressed(int32_t /*x*/, int32_t /*y*/, int32_t /*modifiers*/) {
    openWithDesktop(rowText(selectedRow()));
}
