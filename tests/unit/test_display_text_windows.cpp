// How the Windows window shows row and message bytes: decoded for the screen as UTF-8,
// GB18030 or Latin-1, the choice made on the whole text; rows drawn on one line and cut
// to a length the list can show, never in the middle of a character.

#include "support/core_test.h"
#include "ui/display_text_windows.h"

#include <string>

namespace {

using namespace std::string_literals;

struct Case {
    const char* what;
    std::string bytes;
    std::wstring shown;
};

} // namespace

TEST_CASE("displayWide decodes UTF-8, then GB18030, then byte for byte") {
    const Case cases[] = {
        {"empty", "", L""},
        {"ASCII", "http://v.morvane.test/", L"http://v.morvane.test/"},
        {"UTF-8", "\xE5\xB1\xB1\xE5\x9F\x8E", L"山城"},
        {"GBK", "\xC9\xBD\xB3\xC7\xD3\xEA\xD2\xB9", L"山城雨夜"},
        {"neither: each byte its own character", "\xFF\xFE\x80", L"\u00FF\u00FE\u0080"},
        {"ends at the first zero byte", "ab\0\xFF"s, L"ab"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(displayWide(c.bytes) == c.shown);
    }
}

TEST_CASE("displayWide decides on the whole text, not on its start") {
    // Valid UTF-8 for 40000 bytes, then a byte that is neither UTF-8 nor GB18030.
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "\xC3\xA9";
    }
    bytes += "\xFF";
    const std::wstring shown = displayWide(bytes);
    REQUIRE(shown.size() == bytes.size());
    CHECK(shown.front() == L'\u00C3');
    CHECK(listRowWide(bytes).front() == L'\u00C3');
}

TEST_CASE("listRowWide draws control characters as pictures and keeps tabs") {
    const Case cases[] = {
        {"line breaks", "a\r\nb", L"a\u240D\u240Ab"},
        {"tab", "a\tb", L"a\tb"},
        {"DEL and escape", "\x7F\x1B", L"\u2421\u241B"},
        {"GBK row", "\xC9\xBD\xB3\xC7\n", L"山城\u240A"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(listRowWide(c.bytes) == c.shown);
    }
}

TEST_CASE("listRowWide keeps the first rowDisplayLength characters of a long row") {
    CHECK(listRowWide(std::string(rowDisplayLength * 3, 'x')) ==
          std::wstring(rowDisplayLength, L'x'));

    // Characters of two UTF-16 units each, after one of one unit: the cut would fall
    // between the two halves of one, which is dropped whole.
    std::string bytes = "a";
    for (size_t i = 0; i < rowDisplayLength; ++i) {
        bytes += "\xF0\x9F\x98\x80"; // U+1F600
    }
    const std::wstring shown = listRowWide(bytes);
    CHECK(shown.size() == rowDisplayLength - 1);
    CHECK(shown.back() >= 0xDC00);
    CHECK(shown.back() <= 0xDFFF);
}
