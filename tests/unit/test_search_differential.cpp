// searchAll against the plain search: for an expression compiled with a declared shape
// (the page patterns' shapes in page_patterns.h, and a few more), searchAll hands the
// engine only the range where the next match must lie. Over many generated pages every
// match (every span of every group) must equal what the plain loop - searchAll without
// the shape, the engine searching the whole rest of the text each time - gives, wherever
// that plain loop finishes without the engine giving up. This is what shows that each
// declared shape describes its text.

#include "parse/page_patterns.h"
#include "parse/pattern.h"
#include "parse/result_rows.h"
#include "support/core_test.h"
#include "support/fixture_rows.h"
#include "tests/support/reference_rows.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// "start:length:matched" for every span, spans joined by ",", matches by ";".
std::string describe(const MatchList& matches) {
    std::string out;
    for (const Match& match : matches) {
        if (!out.empty()) {
            out += ';';
        }
        for (std::size_t k = 0; k < match.size(); ++k) {
            if (k > 0) {
                out += ',';
            }
            out += std::to_string(match[k].start) + ':' + std::to_string(match[k].length) + ':' +
                   std::to_string(match[k].matched);
        }
    }
    return out;
}

struct PlainResult {
    MatchList matches;
    bool gaveUp = false;
};

// The all-matches loop with no narrowing at all: searchAll of the same expression without
// its shape, where the engine searches from the end of the previous match to the end of
// the text, until it finds nothing or gives up.
PlainResult plainSearch(const Pattern& pattern, const Text& text) {
    Pattern plain = pattern;
    plain.shape.reset();
    SearchResult result = searchAll(plain, text);
    return {std::move(result.matches), !result.finished};
}

// The four page patterns as the program compiles them, with their declared shapes; any
// other text without a shape.
Pattern compiled(const Text& patternText) {
    const PagePatterns page = compilePagePatterns();
    for (const Pattern* pattern : {&page.title, &page.desc, &page.size, &page.media}) {
        if (pattern->expression->str() == patternText) {
            return *pattern;
        }
    }
    Pattern pattern;
    REQUIRE_MESSAGE(compilePattern(pattern, patternText), "pattern refused: " << patternText);
    return pattern;
}

// A shape written "opener|fixed body|opt or -|closer".
DeclaredShape declaredShape(const std::string& shapeText) {
    Texts parts;
    std::size_t from = 0;
    for (std::size_t bar; (bar = shapeText.find('|', from)) != std::string::npos; from = bar + 1) {
        parts.push_back(shapeText.substr(from, bar - from));
    }
    parts.push_back(shapeText.substr(from));
    REQUIRE_MESSAGE(parts.size() == 4, "bad shape: " << shapeText);
    return {parts[0], std::size_t(std::stoul(parts[1])), parts[2] == "opt", parts[3]};
}

// The text with the shape written as above.
Pattern compiled(const Text& patternText, const std::string& shapeText) {
    Pattern pattern;
    REQUIRE_MESSAGE(compilePattern(pattern, patternText, declaredShape(shapeText)),
                    "pattern refused: " << patternText);
    return pattern;
}

// "opener|wildcard mask|fixed body|optional first|closer", or "none".
std::string shapeSummary(const Pattern& pattern) {
    if (!pattern.shape) {
        return "none";
    }
    const SearchShape& shape = *pattern.shape;
    std::string mask;
    for (const char wildcard : shape.wildcards) {
        mask += wildcard != '\0' ? '1' : '0';
    }
    return shape.opener + '|' + mask + '|' + std::to_string(shape.fixedBody) + '|' +
           (shape.optionalFirst ? "opt" : "-") + '|' + shape.closer;
}

// A page made of random pieces: the given fragments (openers, closers, their near
// misses), single bytes, line breaks, zero-free binary runs and plain words.
Text generatedPage(std::mt19937& random, const Texts& fragments) {
    std::uniform_int_distribution<int> lengthOf(0, 700);
    std::uniform_int_distribution<int> kindOf(0, 9);
    std::uniform_int_distribution<int> byteOf(1, 255);
    std::uniform_int_distribution<int> shortRun(1, 8);
    std::uniform_int_distribution<std::size_t> fragmentOf(0, fragments.size() - 1);
    const char* const breaks[] = {"\n", "\r\n", "\r", "\f"};
    const char* const words[] = {"var ", "size", ",", ":", "'", ";", "http://", "status", " "};

    const auto length = static_cast<std::size_t>(lengthOf(random));
    Text page;
    while (page.size() < length) {
        const int kind = kindOf(random);
        if (kind < 4) {
            page += fragments[fragmentOf(random)];
        } else if (kind == 4) {
            page += static_cast<char>(byteOf(random));
        } else if (kind == 5) {
            page += breaks[std::uniform_int_distribution<int>(0, 3)(random)];
        } else if (kind == 6) {
            for (int n = shortRun(random); n > 0; --n) {
                page += static_cast<char>(byteOf(random));
            }
        } else if (kind == 7) {
            page += words[std::uniform_int_distribution<int>(0, 8)(random)];
        } else {
            for (int n = shortRun(random); n > 0; --n) {
                page += static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(random));
            }
        }
    }
    return page;
}

// The fixture pages, by name.
std::vector<std::filesystem::path> fixturePagePaths() {
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(MORVANE_FIXTURES_DIR) / "pages")) {
        if (entry.is_regular_file() && entry.path().extension() == ".page") {
            pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

} // namespace

TEST_CASE("a declared shape is made ready for the search or refused") {
    struct Row {
        const char* name;
        std::string patternText;
        std::string declared; // empty: a page pattern or no declaration
        std::string shape;
    };
    const Row rows[] = {
        // The four page patterns must all be searched through their shape.
        {"title", titlePatternText, "", "var G_MOVIE_TITLE = '|000000000000000000000|0|-|';"},
        {"description", descPatternText, "", "var G_OTHER_DESC='|000000000000000000|0|-|';"},
        {"size", sizePatternText, "", ",size:|000000|0|opt|,status:1"},
        {"media", mediaPatternText(), "",
         "http://media.morvane.test:8080/|0000000000001000000010000000000|1|-|flv"},
        {"opener starting with any byte", ".k(.*?)k", ".k|0|-|k", ".k|10|0|-|k"},
        // Without a declaration there is no shape, whatever the text.
        {"undeclared", "a(.*?)b", "", "none"},
        // Declarations that cannot describe their text are refused.
        {"text without a lazy repeat", "a(.*)b", "a|0|-|b", "refused"},
        {"opener without a literal byte", "..(.*?)b", "..|0|-|b", "refused"},
        {"no closer", "a(.*?)", "a|0|-|", "refused"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            if (row.shape == "refused") {
                Pattern held;
                REQUIRE(compilePattern(held, "held"));
                CHECK(!compilePattern(held, row.patternText, declaredShape(row.declared)));
                CHECK(held.expression->str() == std::string("held")); // left as it was
                CHECK(!held.shape);
            } else {
                Pattern pattern = row.declared.empty() ? compiled(row.patternText)
                                                       : compiled(row.patternText, row.declared);
                CHECK(shapeSummary(pattern) == row.shape);

                // Compiling a text without a declaration drops the shape of the text before
                // it.
                REQUIRE(compilePattern(pattern, "x|y"));
                CHECK(!pattern.shape);
            }
        }
    }
}

TEST_CASE("on generated pages the narrowed search finds what the plain search finds") {
    struct Row {
        const char* name;
        std::string patternText;
        Texts fragments;
        std::string declared; // empty for the page patterns
    };
    const std::string host = "http://media.morvane.test:8080/";
    const Row rows[] = {
        {"title",
         titlePatternText,
         {"var G_MOVIE_TITLE = '", "var G_MOVIE_TITLE='", "';", "'", ";",
          "var G_MOVIE_TITLE = ''';"},
         ""},
        // A two-byte closer is looked for by its first byte; where that byte comes in long
        // runs the search changes its way part of the way through a page.
        {"title with runs of the closer's first byte",
         titlePatternText,
         {"var G_MOVIE_TITLE = '", "';", "'", ";", std::string(40, '\''),
          std::string(40, '\'') + ';'},
         ""},
        {"description",
         descPatternText,
         {"var G_OTHER_DESC='", "var G_OTHER_DESC = '", "';", "'", ";"},
         ""},
        {"size",
         sizePatternText,
         {",size:", ",status:1", ",status:2", ",size:,status:1", ",size:1,status:1",
          ",status:", ",size"},
         ""},
        {"media",
         mediaPatternText(),
         {host, host + "flv", host + "xflv", "http://media-morvane_test:8080/",
          "http://media.morvane.tesx:8080/", "http://media.morvane.test:8080", "flv", ".flv", "FLV",
          "fl", "lv"},
         ""},
        // Small alphabets, so that openers, closers and their overlaps meet often.
        {"closer equal to opener", "ab(.*?)ab", {"a", "b", "ab", "aab", "abab"}, "ab|0|-|ab"},
        {"any byte in opener, optional first, overlapping closer",
         "a.a(.?.*?)aa",
         {"a", "aa", "aXa", "aaa", "b"},
         "a.a|0|opt|aa"},
        {"two fixed body bytes", "(x.*?..y)", {"x", "y", "xy", "xxy", "xyy"}, "x|2|-|y"},
        {"opener starting with any byte", ".k(.*?)k", {"k", "kk", "kkk", "\nk"}, ".k|0|-|k"},
        {"optional first, closer inside opener",
         "zz(.?.*?)z",
         {"z", "zz", "zzz", "zaz"},
         "zz|0|opt|z"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const Pattern pattern = row.declared.empty() ? compiled(row.patternText)
                                                         : compiled(row.patternText, row.declared);
            REQUIRE_MESSAGE(pattern.shape, "the pattern must take the narrowed search");

            std::mt19937 random(20240611u);
            constexpr int pageCount = 2500;
            int pagesWithMatches = 0;
            int pagesWithSeveral = 0;
            for (int n = 0; n < pageCount; ++n) {
                const Text page = generatedPage(random, row.fragments);
                const PlainResult plain = plainSearch(pattern, page);
                const SearchResult narrowed = searchAll(pattern, page);
                INFO("page " << n << ": " << fixture_rows::escapeRow(page));
                // Only what the plain search finished is compared; where the engine gave up,
                // the narrowed search keeps at least what it found.
                const std::size_t compared =
                    plain.gaveUp ? std::min(plain.matches.size(), narrowed.matches.size())
                                 : narrowed.matches.size();
                if (plain.gaveUp) {
                    CHECK(narrowed.matches.size() >= plain.matches.size());
                }
                const std::string found =
                    describe(MatchList(narrowed.matches.begin(),
                                       narrowed.matches.begin() + static_cast<long>(compared)));
                const std::string expected = describe(plain.matches);
                CHECK(found == expected);
                if (found != expected) {
                    break; // one page shows the fault; the other rows still run
                }
                pagesWithMatches += plain.matches.empty() ? 0 : 1;
                pagesWithSeveral += plain.matches.size() > 1 ? 1 : 0;
            }
            // The generated pages must really exercise matching, not only its absence.
            CHECK(pagesWithMatches > pageCount / 10);
            CHECK(pagesWithSeveral > pageCount / 50);
        }
    }
}

TEST_CASE("on the fixture pages the narrowed search and the rows agree with the plain ones") {
    const std::vector<std::filesystem::path> pages = fixturePagePaths();
    REQUIRE(!pages.empty());
    const Texts patternTexts = {titlePatternText, descPatternText, sizePatternText,
                                mediaPatternText()};
    for (const std::filesystem::path& path : pages) {
        INFO(path.filename().string());
        const auto content = fixture_rows::readFileBytes(path.string());
        REQUIRE(content.has_value());
        const Text& page = *content;
        for (const Text& patternText : patternTexts) {
            const Pattern pattern = compiled(patternText);
            const PlainResult plain = plainSearch(pattern, page);
            REQUIRE(!plain.gaveUp);
            CHECK(describe(searchAll(pattern, page).matches) == describe(plain.matches));
        }
        // The rows the program builds from its search, against the page read by hand.
        const PageMatches found = searchPage(compilePagePatterns(), page);
        CHECK(found.finished);
        Texts rows;
        for (const ResultRow& row : resultRows(page, found)) {
            rows.push_back(row.text);
        }
        CHECK(rows == reference::pageRows(page));
    }
}

TEST_CASE("an opener longer than 256 bytes is found as the plain search finds it") {
    // Openers up to 256 bytes are stepped over by pairs of bytes; a longer one is looked
    // for another way, with the same result.
    const std::string opener(300, 'o');
    const Pattern pattern = compiled(opener + "(.*?)c", opener + "|0|-|c");
    const Text page = std::string(299, 'o') + "xc" + // one byte short of the opener
                      opener + "first c" +           // a match
                      std::string(450, 'o') + "c" +  // the opener within a longer run
                      opener + "c" +                 // an empty value
                      std::string(299, 'o');         // cut short at the end
    const PlainResult plain = plainSearch(pattern, page);
    REQUIRE(!plain.gaveUp);
    CHECK(plain.matches.size() == std::size_t{3});
    CHECK(describe(searchAll(pattern, page).matches) == describe(plain.matches));
}

TEST_CASE("the closer is found after a run of its first byte of any length") {
    // Titles of apostrophes of every length up to far past the point where the search
    // for "';" changes its way, after title text of a few lengths without any: the pair
    // must be found wherever the run ends, including right where the change happens.
    const Pattern pattern = compiled(titlePatternText);
    for (const std::size_t plainBytes : {0, 1, 31, 500, 4000}) {
        for (std::size_t run = 0; run <= 400; ++run) {
            const Text page = "var G_MOVIE_TITLE = '" + Text(plainBytes, 'x') + Text(run, '\'') +
                              "';var G_MOVIE_TITLE = '" + Text(run, '\'') + "';";
            INFO(plainBytes << " bytes, " << run << " apostrophes");
            const PlainResult plain = plainSearch(pattern, page);
            REQUIRE(!plain.gaveUp);
            REQUIRE(plain.matches.size() == std::size_t{2});
            REQUIRE(describe(searchAll(pattern, page).matches) == describe(plain.matches));
        }
    }
}

TEST_CASE("where the engine gives up on the plain search the narrowed one keeps its matches") {
    struct Row {
        const char* name;
        std::string patternText;
        std::string head;
        std::string filler;
        std::string lastMatch;
        bool finishes; // what searchAll with the shape reports
    };
    const Row rows[] = {
        // Size fragments with no ",status:1" after them, behind two whole ones: from every
        // later ",size:" the plain search runs to the end of the text twice, and the engine
        // stops at its complexity bound. The narrowed search finds the same two and stops.
        {"shaped: sizes without status 1", sizePatternText,
         "{a:1,size:10,status:1}{a:2,size:20,status:1}", "{b:3,size:30,status:2}",
         ",size:20,status:1", true},
        // An expression without the shape takes the plain loop, and keeps what the engine
        // found before it gave up.
        {"unshaped: alternation", "x(.*?)y|q", "q-q-", "x ", "q", false},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            Text page = row.head;
            while (page.size() < 128 * 1024) {
                page += row.filler;
            }
            const Pattern pattern = compiled(row.patternText);
            const PlainResult plain = plainSearch(pattern, page);
            REQUIRE_MESSAGE(plain.gaveUp,
                            "the engine finished the plain search instead of giving up");

            const SearchResult result = searchAll(pattern, page);
            CHECK(result.finished == row.finishes);
            CHECK(describe(result.matches) == describe(plain.matches));
            CHECK(result.matches.size() == std::size_t{2});
            if (result.matches.size() == 2) {
                CHECK(matchText(result.matches[1], page) == row.lastMatch);
            }
        }
    }
}
