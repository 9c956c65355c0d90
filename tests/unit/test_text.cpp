#include "parse/text.h"
#include "support/core_test.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

int sign(int32_t value) {
    return (value > 0) - (value < 0);
}

} // namespace

TEST_CASE("textLeft keeps the first bytes of the text") {
    struct Row {
        const char* name;
        std::string text;
        int32_t count;
        std::string expected;
    };
    const std::string address = "http://v.morvane.test/v/66/66861.shtml";
    const Row rows[] = {
        {"prefix of a page address", address, 22, "http://v.morvane.test/"},
        {"shorter than count", "http://v", 22, "http://v"},
        {"exact length", "abc", 3, "abc"},
        {"count zero", "abc", 0, ""},
        {"count negative", "abc", -5, ""},
        {"count minimum", "abc", std::numeric_limits<int32_t>::min(), ""},
        {"count maximum", "abc", std::numeric_limits<int32_t>::max(), "abc"},
        {"empty text", "", 22, ""},
        // "视" is E8 A7 86 in UTF-8: a cut after its first byte keeps that byte alone.
        {"multi-byte character cut in two", "ab\xE8\xA7\x86", 3, "ab\xE8"},
        {"double-byte GBK cut", "a\xCA\xD3\xC6\xB5", 2, "a\xCA"},
        {"text ends at zero byte", "ab\0cd"s, 4, "ab"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(textLeft(row.text, row.count) == row.expected);
        }
    }
}

TEST_CASE("compareText orders bytes as unsigned values up to the first zero byte") {
    struct Row {
        const char* name;
        std::string a;
        std::string b;
        int expectedSign;
    };
    const Row rows[] = {
        {"equal", "http://v.morvane.test/", "http://v.morvane.test/", 0},
        {"both empty", "", "", 0},
        {"empty before text", "", "a", -1},
        {"text after empty", "a", "", 1},
        {"prefix first", "http://v", "http://v.morvane", -1},
        {"case matters", "HTTP://", "http://", -1},
        {"leading blank", " http", "http", -1},
        // As signed chars 0x80 and 0xFF would sort before 'a'; as unsigned they sort after.
        {"0x80 after ASCII", "\x80", "a", 1},
        {"0xFF after 0x7F", "x\xFF", "x\x7F", 1},
        {"0x80 before 0xFF", "\x80", "\xFF", -1},
        {"zero byte ends the text", "ab\0zz"s, "ab", 0},
        {"bytes after zero ignored", "ab\0\xFF"s, "ab\0\x01"s, 0},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(sign(compareText(row.a, row.b)) == row.expectedSign);
            CHECK(sign(compareText(row.b, row.a)) == -row.expectedSign);
        }
    }
}

TEST_CASE("bytesToText and textView stop at the first zero byte") {
    struct Row {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Row rows[] = {
        {"no zero byte", "<html>\xB2\xE2</html>", "<html>\xB2\xE2</html>"},
        {"zero at k=0", "\0page"s, ""},
        {"zero in the middle", "var t=\"x\";\0rest"s, "var t=\"x\";"},
        {"zero last", "page\0"s, "page"},
        {"several zeros", "a\0b\0c"s, "a"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const Bytes kept = row.body;
            CHECK(bytesToText(kept) == row.expected);
            CHECK(kept == row.body);                             // copied from, left whole
            CHECK(bytesToText(Bytes(row.body)) == row.expected); // taken over and cut in place
            // textView: the same bytes, seen in place.
            const std::string_view view = textView(kept);
            CHECK(std::string(view) == row.expected);
            CHECK(view.data() == kept.data());
        }
    }
}

TEST_CASE("concatTexts joins each part up to its first zero byte") {
    using namespace std::string_view_literals;
    CHECK(concatTexts({"http://v.morvane.test/"sv, "v/66/66861.shtml"sv, "  "sv}) ==
          "http://v.morvane.test/v/66/66861.shtml  ");
    CHECK(concatTexts({}) == "");
    CHECK(concatTexts({""sv, "a"sv, ""sv}) == "a");
    // Each part contributes only its bytes before its first zero byte.
    CHECK(concatTexts({"ab\0X"sv, "\0Y"sv, "c\xE8"sv}) == "abc\xE8");
}

TEST_CASE("textToBytes drops everything from the first zero byte") {
    CHECK(textToBytes(std::string("row\r\n\xE8", 6)) == "row\r\n\xE8");
    CHECK(textToBytes(std::string("row\0tail", 8)) == "row");
    CHECK(textToBytes(std::string()) == "");
}
