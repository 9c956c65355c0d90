// The dump's text and its file name, from rows held in a plain list.

#include "os/system.h"
#include "parse/dump_text.h"
#include "support/core_test.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<Text> heldRows;

size_t heldLength(int32_t index) {
    return index >= 0 && size_t(index) < heldRows.size() ? heldRows[size_t(index)].size() : 0;
}

void appendHeld(Text& text, int32_t index) {
    if (index >= 0 && size_t(index) < heldRows.size()) {
        text += heldRows[size_t(index)];
    }
}

} // namespace

TEST_CASE("the dump runs the first two rows together and ends every line with CR LF") {
    struct Row {
        const char* name;
        std::vector<Text> rows;
        std::string expected;
    };
    const Row rows[] = {
        {"no row", {}, ""},
        {"title alone", {"T"}, "T"},
        {"title and description", {"T", "D"}, "TD\r\n"},
        {"a whole page", {"T", "D", "12.3", "http://m/1.flv"}, "TD\r\n12.3\r\nhttp://m/1.flv\r\n"},
        {"empty title and description, empty rows", {"", "", "", "x"}, "\r\n\r\nx\r\n"},
        {"bytes kept as they are",
         {"\xb1\xea\xcc\xe2", "\r\n", "\xff"},
         "\xb1\xea\xcc\xe2\r\n\r\n\xff\r\n"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            heldRows = row.rows;
            const Text dump = dumpContent(int32_t(row.rows.size()), heldLength, appendHeld);
            CHECK(dump == row.expected);
        }
    }
    heldRows.clear();
}

TEST_CASE("the dump's file name stays beneath its directory") {
    // The longest path the system takes for a file it creates: a title as long is refused.
    const std::size_t longest = os::longestPath();
    REQUIRE(longest > 1);
    struct Row {
        const char* name;
        std::string titleAndDescription;
        std::optional<std::string> expected; // nullopt: no file may be written
    };
    const Row rows[] = {
        {"ordinary", "标题描述", "标题描述.txt"},
        {"nothing", "", ".txt"},
        {"into a subdirectory", "sub/x", "sub/x.txt"},
        {"out by ..", "../x", std::nullopt},
        {"out by .. later", "sub/../../x", std::nullopt},
        {"absolute", "/tmp/x", std::nullopt},
        {"just under a path's length", std::string(longest - 1, 'a'),
         std::string(longest - 1, 'a') + ".txt"},
        {"a path's length", std::string(longest, 'a'), std::nullopt},
        {"ten megabytes", std::string(10 << 20, 'a'), std::nullopt},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const std::optional<Text> name = dumpFileName(row.titleAndDescription);
            CHECK(name.has_value() == row.expected.has_value());
            if (name && row.expected) {
                CHECK(*name == *row.expected);
            }
        }
    }
}
