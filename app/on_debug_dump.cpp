#include "app/on_debug_dump.h"

#include "app/app_state.h"
#include "parse/dump_file.h"
#include "parse/dump_text.h"
#include "ui/toolkit.h"

void writeDebugDump() {
    if (!isTicked()) {
        return;
    }
    appState.dumpText = dumpContent(rowCount(), rowLength, appendRowText);
    // The name comes from the page: it may point into an existing subdirectory, but never
    // out of the program's directory.
    const std::string_view dump = appState.dumpText;
    const Text name = dumpFileName(dump.substr(0, rowLength(0) + rowLength(1)));
    if (!name.empty()) {
        writeWholeFile(programDirectory(), name, appState.dumpText);
    }
}
