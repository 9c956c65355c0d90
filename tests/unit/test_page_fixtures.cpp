// Every fixture page against the rows written beside it: the rows the program builds from
// a page (searchPage, then resultRows) are compared with NAME.expected. The row the list
// then selects is checked where the click selects it, through the real window
// (tests/gui/test_click.cpp).

#include "parse/result_rows.h"
#include "support/core_test.h"
#include "support/fixture_rows.h"
#include "tests/support/reference_rows.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::filesystem::path pagesDir = std::filesystem::path(MORVANE_FIXTURES_DIR) / "pages";

// The names of the fixture pages, without ".page", in order.
std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pagesDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".page") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The rows one to a line, escaped, so that a failure shows them readably.
std::string escapedLines(const std::vector<std::string>& rows) {
    std::string lines;
    for (const std::string& row : rows) {
        lines += fixture_rows::escapeRow(row) + '\n';
    }
    return lines;
}

// The passes written out, for a readable failure.
std::string listed(const std::vector<int>& passes) {
    std::string list;
    for (const int pass : passes) {
        list += (list.empty() ? "" : ",") + std::to_string(pass);
    }
    return list;
}

} // namespace

TEST_CASE("a row is escaped to one ASCII line and decoded back to its bytes") {
    struct Row {
        const char* name;
        std::string bytes;
        std::string line;
    };
    const Row rows[] = {
        {"plain ASCII", "Harbour 'Lights'; 50%", "Harbour 'Lights'; 50%"},
        {"named escapes", "a\\b\r\nc\td", "a\\\\b\\r\\nc\\td"},
        {"other control bytes and DEL", "\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        {"GBK bytes", "\xB8\xDB\xBF\xDA", "\\xB8\\xDB\\xBF\\xDA"},
        {"zero byte", "a\0b"s, "a\\x00b"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(fixture_rows::escapeRow(row.bytes) == row.line);
            const auto decoded = fixture_rows::decodeRow(row.line);
            CHECK(decoded.has_value());
            if (decoded) {
                CHECK(*decoded == row.bytes);
            }
        }
    }
}

TEST_CASE("an expected file that breaks the format is refused") {
    struct Row {
        const char* name;
        std::string content;
    };
    const Row rows[] = {
        {"empty file", ""},
        {"no selected line", "Harbour\n"},
        {"selected not a number", "selected: five\nA\n"},
        {"last line without LF", "selected: 0\nA"},
        {"unknown escape", "selected: 0\na\\qb\n"},
        {"cut-short hex escape", "selected: 0\na\\xB\n"},
        {"bad hex digit", "selected: 0\na\\xG1\n"},
        {"lone backslash at the end", "selected: 0\na\\\n"},
        {"raw high byte", "selected: 0\n\xB8\xDB\n"},
        {"raw CR", "selected: 0\nab\r\n"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(!fixture_rows::parseExpected(row.content).has_value());
        }
    }
}

TEST_CASE("every fixture page gives the rows written beside it") {
    const std::vector<std::string> names = fixtureNames();
    // The fixtures the other tests rely on must all be there.
    for (const char* name : {"gbk_crlf", "utf8", "seven_rows", "title_desc_only", "empty",
                             "not_found", "title_multiline", "sizes_status", "flv_capitals"}) {
        INFO(name);
        CHECK(std::find(names.begin(), names.end(), name) != names.end());
    }
    for (const std::string& name : names) {
        SUBCASE(name.c_str()) {
            const std::string pagePath = (pagesDir / (name + ".page")).string();
            const std::string expectedPath = (pagesDir / (name + ".expected")).string();
            const auto page = fixture_rows::readFileBytes(pagePath);
            const auto expected = fixture_rows::readExpected(expectedPath);
            CHECK_MESSAGE(page.has_value(), pagePath);
            CHECK_MESSAGE(expected.has_value(), expectedPath << ": missing or malformed");
            if (!page || !expected) {
                continue; // nothing to compare; the other pages still run
            }

            const PageMatches found = searchPage(compilePagePatterns(), *page);
            CHECK(found.finished);
            const std::vector<ResultRow> rows = resultRows(*page, found);

            std::vector<std::string> actualRows;
            std::vector<int> actualPasses;
            for (const ResultRow& row : rows) {
                actualRows.push_back(row.text);
                actualPasses.push_back(row.pass);
            }
            CHECK(escapedLines(actualRows) == escapedLines(expected->rows));

            // The pass of each row, from the page read by hand.
            CHECK(listed(actualPasses) ==
                  listed(reference::rowPasses(reference::pageMatches(*page))));
        }
    }
}
