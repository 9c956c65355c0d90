// Compiling and searching with the page patterns: what each of the four fixed patterns
// takes from a page, the mechanics of collecting all matches, and a search the engine
// gives up on.

#include "parse/page_patterns.h"
#include "parse/pattern.h"
#include "support/core_test.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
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

Pattern compiled(const Text& patternText, bool caseSensitive = true) {
    Pattern pattern;
    REQUIRE_MESSAGE(compilePattern(pattern, patternText, caseSensitive),
                    "pattern refused: " << patternText);
    return pattern;
}

const std::string mediaPrefix = "http://media.morvane.test:8080/";

} // namespace

TEST_CASE("each page pattern takes its matches and group 1 from a page") {
    struct Row {
        const char* name;
        std::string patternText;
        std::string page;
        Texts wholeMatches;
        Texts groups;
    };
    const std::string title = titlePatternText;
    const std::string desc = descPatternText;
    const std::string size = sizePatternText;
    const std::string media = mediaPatternText();
    const Row rows[] = {
        {"title spanning two lines",
         title,
         "<script>\r\nvar G_MOVIE_TITLE = 'Tide Tables\r\nVolume Two';\r\n",
         {"var G_MOVIE_TITLE = 'Tide Tables\r\nVolume Two';"},
         {"Tide Tables\r\nVolume Two"}},
        {"title assigned twice, both in order",
         title,
         "var G_MOVIE_TITLE = 'First';\nvar G_MOVIE_TITLE = 'Second';\n",
         {"var G_MOVIE_TITLE = 'First';", "var G_MOVIE_TITLE = 'Second';"},
         {"First", "Second"}},
        {"empty title", title, "x var G_MOVIE_TITLE = ''; y", {"var G_MOVIE_TITLE = '';"}, {""}},
        {"title holding a lone quote and semicolon",
         title,
         "var G_MOVIE_TITLE = 'Rock 'n' Roll; Live';",
         {"var G_MOVIE_TITLE = 'Rock 'n' Roll; Live';"},
         {"Rock 'n' Roll; Live"}},
        {"title without blanks around =", title, "var G_MOVIE_TITLE='Harbour';", {}, {}},
        {"title never closed", title, "var G_MOVIE_TITLE = 'Open\n", {}, {}},
        {"description",
         desc,
         "var G_OTHER_DESC='Evening walk.';\n",
         {"var G_OTHER_DESC='Evening walk.';"},
         {"Evening walk."}},
        {"description with blanks around =", desc, "var G_OTHER_DESC = 'Evening walk.';", {}, {}},
        {"description in GBK kept as bytes",
         desc,
         "var G_OTHER_DESC='\xB8\xDB\xBF\xDA Palvero';",
         {"var G_OTHER_DESC='\xB8\xDB\xBF\xDA Palvero';"},
         {"\xB8\xDB\xBF\xDA Palvero"}},

        {"size 12 status 1", size, "{id:1,size:12,status:1}", {",size:12,status:1"}, {"12"}},
        {"three sizes in order",
         size,
         "{a:1,size:1,status:1},{a:2,size:22,status:1},{a:3,size:333,status:1}",
         {",size:1,status:1", ",size:22,status:1", ",size:333,status:1"},
         {"1", "22", "333"}},
        {"status 2 runs on to the next status 1",
         size,
         ",size:12,status:2,size:5,status:1",
         {",size:12,status:2,size:5,status:1"},
         {"12,status:2,size:5"}},
        {"status 2 alone", size, "{id:1,size:9,status:2}", {}, {}},
        {"empty value, nothing later", size, "{id:3,size:,status:1}", {",size:,status:1"}, {""}},
        // The first byte after ",size:" is taken by ".?" whenever some ",status:1" follows
        // it, so the empty fragment swallows everything up to the later fragment's status.
        {"empty value, later value 7",
         size,
         "{id:3,size:,status:1},{id:4,size:7,status:1}",
         {",size:,status:1},{id:4,size:7,status:1"},
         {",status:1},{id:4,size:7"}},

        {"media address",
         media,
         "<a href=\"" + mediaPrefix + "v/1/a.flv\">1</a>",
         {mediaPrefix + "v/1/a.flv"},
         {mediaPrefix + "v/1/a.flv"}},
        {"two media addresses in order",
         media,
         mediaPrefix + "p1.flv|" + mediaPrefix + "p2.flv",
         {mediaPrefix + "p1.flv", mediaPrefix + "p2.flv"},
         {mediaPrefix + "p1.flv", mediaPrefix + "p2.flv"}},
        {"FLV in capitals runs on to lower-case flv",
         media,
         "<a href='" + mediaPrefix + "v/2/A.FLV'>x</a>\n<a href='" + mediaPrefix + "v/2/b.flv'>",
         {mediaPrefix + "v/2/A.FLV'>x</a>\n<a href='" + mediaPrefix + "v/2/b.flv"},
         {mediaPrefix + "v/2/A.FLV'>x</a>\n<a href='" + mediaPrefix + "v/2/b.flv"}},
        {"FLV in capitals only", media, mediaPrefix + "v/2/A.FLV", {}, {}},
        {"nothing between :8080/ and flv", media, "<a href=\"" + mediaPrefix + "flv\">", {}, {}},
        {"one byte between :8080/ and flv",
         media,
         mediaPrefix + "xflv",
         {mediaPrefix + "xflv"},
         {mediaPrefix + "xflv"}},
        {"host differing only at its dots",
         media,
         "http://media-morvane_test:8080/v/3/c.flv",
         {"http://media-morvane_test:8080/v/3/c.flv"},
         {"http://media-morvane_test:8080/v/3/c.flv"}},
        {"host differing elsewhere", media, "http://media.morvane.tesx:8080/v/3/c.flv", {}, {}},
        {"GBK bytes in the path kept",
         media,
         mediaPrefix + "\xC6\xAC\xB6\xCE.flv",
         {mediaPrefix + "\xC6\xAC\xB6\xCE.flv"},
         {mediaPrefix + "\xC6\xAC\xB6\xCE.flv"}},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const Pattern pattern = compiled(row.patternText);
            const Text& text = row.page;
            const SearchResult result = searchAll(pattern, text);
            CHECK(result.finished);

            Texts foundWhole;
            Texts foundGroups;
            for (const Match& match : result.matches) {
                CHECK(match.size() == std::size_t{2});
                CHECK(match[1].matched == 1);
                // What a span records must be exactly where its bytes lie in the page.
                CHECK(matchText(match, text) ==
                      row.page.substr(std::size_t(match[0].start), std::size_t(match[0].length)));
                foundWhole.push_back(matchText(match, text));
                foundGroups.push_back(groupText(match, text, 1));
            }
            CHECK(foundWhole == row.wholeMatches);
            CHECK(foundGroups == row.groups);
        }
    }
}

TEST_CASE("searchAll collects every match left to right") {
    struct Row {
        const char* name;
        std::string patternText;
        bool caseSensitive;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"later matches counted from the text start", "b+", true, "aabbbcab", "2:3:1;7:1:1"},
        {"matches do not overlap", "aa", true, "aaaaa", "0:2:1;2:2:1"},
        {"group that took no part", "(a)|(b)", true, "xbya", "1:1:1,0:0:0,1:1:1;3:1:1,3:1:1,0:0:0"},
        {"empty matches move forward", "x*", true, "axxb", "0:0:1;1:2:1;3:0:1;4:0:1"},
        {"^ takes the search start for the text start", "^a", true, "aab", "0:1:1;1:1:1"},
        {"$ at every line end", "b$", true, "ab\nab", "1:1:1;4:1:1"},
        {"dot matches CR and LF", "a.b", true, "a\nb a\rb", "0:3:1;4:3:1"},
        {"text ends at its first zero byte", "ab", true, "ab\0ab"s, "0:2:1"},
        {"case sensitive", "flv", true, "A.FLV b.flv", "8:3:1"},
        {"case insensitive", "flv", false, "A.FLV b.flv", "2:3:1;8:3:1"},
        {"no match", "z", true, "abc", ""},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            const Pattern pattern = compiled(row.patternText, row.caseSensitive);
            const SearchResult result = searchAll(pattern, row.text);
            CHECK(result.finished);
            CHECK(describe(result.matches) == row.expected);
        }
    }
}

TEST_CASE("groupText and matchText read the spans of a match") {
    const Pattern pattern = compiled("(a)|(b)(c)?");
    const Text text = "xbya";
    const MatchList matches = searchAll(pattern, text).matches;
    REQUIRE(matches.size() == std::size_t{2});

    const Match& onB = matches[0]; // "b": group 2 only; group 3 optional and absent
    CHECK(matchText(onB, text) == "b");
    CHECK(groupText(onB, text, 0) == "b");
    CHECK(onB[1].matched == 0);
    CHECK(groupText(onB, text, 1) == "");
    CHECK(groupText(onB, text, 2) == "b");
    CHECK(onB[3].matched == 0);
    CHECK(groupText(onB, text, 3) == "");
    CHECK(groupText(onB, text, 4) == "");
    CHECK(groupText(onB, text, -1) == "");

    const Match& onA = matches[1];
    CHECK(groupText(onA, text, 1) == "a");
    CHECK(groupText(onA, text, 2) == "");

    // An empty group that did take part reads as empty as well.
    const Pattern emptyGroup = compiled("<(x*)>");
    const Text brackets = "<>";
    const MatchList empty = searchAll(emptyGroup, brackets).matches;
    REQUIRE(empty.size() == std::size_t{1});
    CHECK(empty[0][1].matched == 1);
    CHECK(empty[0][1].length == 0);
    CHECK(groupText(empty[0], brackets, 1) == "");
    CHECK(matchText(empty[0], brackets) == "<>");
}

TEST_CASE("an empty text or a pattern without expression gives no match") {
    const Pattern anything = compiled("x*");
    CHECK(searchAll(anything, Text()).matches.empty());
    CHECK(searchAll(anything, Text("\0abc", 4)).matches.empty());

    const Pattern none;
    CHECK(searchAll(none, Text("abc")).matches.empty());
}

TEST_CASE("a refused pattern text leaves the pattern as it was") {
    struct Row {
        const char* name;
        std::string refused;
    };
    const Row rows[] = {
        {"unbalanced (", "("},
        {"unclosed [", "fl[v"},
        {"nothing to repeat", "*flv"},
        {"reversed range", "a{3,1}"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            Pattern fresh;
            CHECK(!compilePattern(fresh, row.refused));
            CHECK(!fresh.expression.has_value());
            CHECK(searchAll(fresh, "flv").matches.empty());

            Pattern pattern;
            REQUIRE(compilePattern(pattern, "fl."));
            CHECK(!compilePattern(pattern, row.refused));
            REQUIRE(pattern.expression.has_value());
            CHECK(describe(searchAll(pattern, "a.flv flx").matches) == "2:3:1;6:3:1");
        }
    }
}

TEST_CASE("a pattern text ends at its first zero byte") {
    Pattern pattern;
    // Only "fl" is compiled; the unbalanced "(" after the zero byte is never seen.
    REQUIRE(compilePattern(pattern, Text("fl\0(", 4)));
    CHECK(describe(searchAll(pattern, "a.flv").matches) == "2:2:1");
}

TEST_CASE("when the engine gives up the matches found before are kept") {
    // Two complete addresses, then 64 KB of media addresses that never end in "flv": the
    // lazy run from every later "http://" reaches to the end of the text, and the engine
    // stops at its complexity bound.
    const std::string first = mediaPrefix + "v/9/part1.flv";
    const std::string second = mediaPrefix + "v/9/part2.flv";
    Text page = "<p>" + first + "</p>\n<p>" + second + "</p>\n";
    const std::size_t tailStart = page.size();
    while (page.size() < 64 * 1024) {
        page += mediaPrefix + "aaaaaaaa ";
    }

    const Pattern media = compiled(mediaPatternText());

    // The same search straight through the engine: it must really give up here, or this
    // test would not reach the give-up path at all.
    bool gaveUp = false;
    try {
        boost::cmatch found;
        const char* const text = page.c_str();
        boost::regex_search(text + tailStart, text + page.size(), found, *media.expression,
                            boost::match_default);
    } catch (const std::runtime_error&) {
        gaveUp = true;
    }
    REQUIRE_MESSAGE(gaveUp, "Boost.Regex finished the search instead of giving up");

    const SearchResult result = searchAll(media, page);
    CHECK(!result.finished);
    const MatchList& matches = result.matches;
    REQUIRE(matches.size() == std::size_t{2});
    CHECK(matchText(matches[0], page) == first);
    CHECK(matchText(matches[1], page) == second);
    CHECK(matches[0][0].start == 3);
}
