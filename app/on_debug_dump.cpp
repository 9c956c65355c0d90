#include "app/on_debug_dump.h"

#include "app/app_state.h"
#include "parse/dump_file.h"
#include "ui/toolkit.h"

#include <climits>

void writeDebugDump() {
    if (!isTicked()) {
        return;
    }
    // Line one is the title and description run together; every later row stands
    // on a line of its own; every line ends with CR LF. The text is built in place at
    // its final size, each row's bytes copied once.
    const int32_t rows = rowCount();
    size_t length = rowLength(0);
    for (int32_t i = 1; i < rows; ++i) {
        length += rowLength(i) + 2;
    }
    Text& dump = appState.dumpText;
    dump = Text();
    dump.reserve(length);
    appendRowText(dump, 0);
    for (int32_t i = 1; i < rows; ++i) {
        appendRowText(dump, i);
        dump += "\r\n";
    }
    // A name as long as a whole path may be is refused by the system anyway; it is not
    // built at all, so that a page with a huge title holds no extra copy of it here.
    if (rowLength(0) + rowLength(1) >= PATH_MAX) {
        return;
    }
    // The name comes from the page: it may point into an existing subdirectory, but
    // never out of the program's directory.
    const Text relativeName = concatTexts({rowText(0), rowText(1), ".txt"});
    if (!staysInsideDirectory(relativeName)) {
        return;
    }
    writeWholeFile(programDirectory(), relativeName, dump);
}
