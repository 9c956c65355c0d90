#pragma once
// What the debug dump writes, and under which name: the text built from the result rows.

#include "parse/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// How the dump reads the rows: the length of row `index` in bytes, and row `index` appended
// to `text`. The window's list hands them over without a copy of any row in between.
using RowLength = size_t (*)(int32_t index);
using AppendRow = void (*)(Text& text, int32_t index);

// The dump of `rows` rows: line one is rows 0 and 1 run together, every later row stands
// on a line of its own, and every line ends with CR LF ("" for no row; row 0 alone
// without a line end). Built at its final size, each row's bytes copied once.
Text dumpContent(int32_t rows, RowLength length, AppendRow append);

// The file name of a dump whose title and description, run together, are
// `titleAndDescription`: those bytes and ".txt", relative to the directory it goes in.
// Nullopt when no file may be written under it: a name as long as a whole path may be, or
// one that leads out of the directory (it may lead into a subdirectory).
std::optional<Text> dumpFileName(std::string_view titleAndDescription);
