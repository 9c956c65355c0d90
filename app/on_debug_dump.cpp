#include "app/on_debug_dump.h"

#include "app/app_state.h"
#include "app/toolkit.h"
#include "parse/dump_file.h"
#include "parse/dump_text.h"

void writeDebugDump() {
    if (!isTicked()) {
        return;
    }
    appState.dumpText = dumpContent(rowCount(), rowLength, appendRowText);
    // The name comes from the page: it may point into an existing subdirectory, but never
    // out of the program's directory.
    const std::string_view dump = appState.dumpText;
    const std::optional<Text> name = dumpFileName(dump.substr(0, rowLength(0) + rowLength(1)));
    // Without the program's directory there is no place for the dump: writing it
    // elsewhere (the root, the working directory) would scatter files the user never sees.
    const std::optional<Text> directory = programDirectory();
    if (name && directory) {
        writeWholeFile(*directory, *name, appState.dumpText);
    }
}
