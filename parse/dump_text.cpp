#include "parse/dump_text.h"

#include "os/system.h"
#include "parse/dump_file.h"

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

std::optional<Text> dumpFileName(std::string_view titleAndDescription) {
    // The system refuses a name this long anyway; it is not built at all, so that a page
    // with a huge title holds no extra copy of it.
    if (titleAndDescription.size() >= os::longestPath()) {
        return std::nullopt;
    }
    Text name = concatTexts({titleAndDescription, ".txt"});
    if (!staysInsideDirectory(name)) {
        return std::nullopt;
    }
    return name;
}
