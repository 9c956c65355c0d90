#include "parse/dump_text.h"

#include "parse/dump_file.h"

#include <climits>

Text dumpContent(int32_t rows, RowLength length, AppendRow append) {
    Text dump;
    if (rows <= 0) {
        return dump;
    }
    size_t size = length(0);
    for (int32_t i = 1; i < rows; ++i) {
        size += length(i) + 2;
    }
    dump.reserve(size);
    append(dump, 0);
    for (int32_t i = 1; i < rows; ++i) {
        append(dump, i);
        dump += "\r\n";
    }
    return dump;
}

Text dumpFileName(std::string_view titleAndDescription) {
    // The system refuses a name this long anyway; it is not built at all, so that a page
    // with a huge title holds no extra copy of it.
    if (titleAndDescription.size() >= PATH_MAX) {
        return Text();
    }
    Text name = concatTexts({titleAndDescription, ".txt"});
    return staysInsideDirectory(name) ? name : Text();
}
