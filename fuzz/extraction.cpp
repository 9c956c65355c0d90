// The page patterns over arbitrary page bytes. Each search must give exactly the matches
// that a plain reading of its pattern gives (tests/support/reference_rows, no regex
// engine), the rows built from them must be the reference's rows, and
// every search, with the page patterns and with a few patterns that can match empty text,
// must give ordered, non-overlapping matches that lie inside the text, and never throw.

#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "parse/result_rows.h"
#include "tests/support/reference_rows.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// What every search must give, whatever its pattern.
void checkList(const MatchList& matches, const Pattern& pattern, const Text& text,
               std::string_view searched, bool groupsInsideMatch) {
    const size_t groups = pattern.expression->mark_count() + 1;
    size_t previousEnd = 0;
    size_t previousStart = 0;
    bool previousEmpty = false;
    for (size_t k = 0; k < matches.size(); ++k) {
        const Match& match = matches[k];
        FUZZ_CHECK(match.size() == groups);
        const GroupSpan& whole = match[0];
        FUZZ_CHECK(whole.matched == 1);
        FUZZ_CHECK(whole.start >= 0 && whole.length >= 0);
        const auto start = static_cast<size_t>(whole.start);
        const auto length = static_cast<size_t>(whole.length);
        FUZZ_CHECK(start <= searched.size() && length <= searched.size() - start);
        // In order, not overlapping, and moving forward past an empty match.
        if (k > 0) {
            FUZZ_CHECK(start >= previousEnd);
            FUZZ_CHECK(!(previousEmpty && length == 0 && start == previousStart));
        }
        previousStart = start;
        previousEnd = start + length;
        previousEmpty = length == 0;
        FUZZ_CHECK(matchText(match, text) == searched.substr(start, length));

        for (size_t g = 1; g < match.size(); ++g) {
            const GroupSpan& span = match[g];
            const Text got = groupText(match, text, static_cast<int32_t>(g));
            if (span.matched == 0) {
                FUZZ_CHECK(got.empty());
                continue;
            }
            FUZZ_CHECK(span.matched == 1 && span.start >= 0 && span.length >= 0);
            const auto groupStart = static_cast<size_t>(span.start);
            const auto groupLength = static_cast<size_t>(span.length);
            FUZZ_CHECK(groupStart <= searched.size() &&
                       groupLength <= searched.size() - groupStart);
            if (groupsInsideMatch) {
                FUZZ_CHECK(groupStart >= start && groupStart + groupLength <= start + length);
            }
            FUZZ_CHECK(got == searched.substr(groupStart, groupLength));
        }
        FUZZ_CHECK(groupText(match, text, static_cast<int32_t>(match.size())).empty());
        FUZZ_CHECK(groupText(match, text, -1).empty());
    }
}

// Up to this length the engine cannot reach its complexity bound with these patterns,
// so every match must be there; beyond it, it may give up, and then only the matches
// before are kept.
constexpr size_t wholeListLength = 8192;

// The patterns are compiled once: the search is what is fuzzed.
Pattern compiled(const Text& patternText) {
    Pattern pattern;
    FUZZ_CHECK(compilePattern(pattern, patternText));
    return pattern;
}

void checkPagePattern(const Pattern& pattern, const Text& text, std::string_view searched,
                      const std::vector<reference::Found>& expected) {
    MatchList matches;
    bool finished = false;
    try {
        SearchResult result = searchAll(pattern, text);
        matches = std::move(result.matches);
        finished = result.finished;
    } catch (...) {
        ::fuzz::fail("searchAll threw", __FILE__, __LINE__);
    }
    checkList(matches, pattern, text, searched, true);
    if (searched.size() <= wholeListLength) {
        FUZZ_CHECK(finished);
    }
    // A search that finished has every match; one that gave up, the matches before.
    if (finished) {
        FUZZ_CHECK(matches.size() == expected.size());
    } else {
        FUZZ_CHECK(matches.size() <= expected.size());
    }
    for (size_t k = 0; k < matches.size(); ++k) {
        const Match& match = matches[k];
        FUZZ_CHECK(match.size() == 2);
        FUZZ_CHECK(static_cast<size_t>(match[0].start) == expected[k].match.start);
        FUZZ_CHECK(static_cast<size_t>(match[0].length) == expected[k].match.length);
        FUZZ_CHECK(match[1].matched == 1);
        FUZZ_CHECK(static_cast<size_t>(match[1].start) == expected[k].row.start);
        FUZZ_CHECK(static_cast<size_t>(match[1].length) == expected[k].row.length);
    }
}

// Patterns that can match empty text or look around, where only the general properties
// hold (a look-ahead group may lie outside its match).
constexpr const char* edgePatternTexts[] = {
    "a*", "(b)|(c)?", "^", "$", "\\b", "x*?", "(?=(.flv))", "(?<=a)b", "(a|)(b*)", "^.*?$",
};
constexpr size_t edgePatternCount = sizeof edgePatternTexts / sizeof edgePatternTexts[0];

} // namespace

int fuzzExtraction(const uint8_t* data, size_t size) {
    // The page as fetched: zero bytes included; the searches end at the first one.
    const Text text(reinterpret_cast<const char*>(data), size);
    const std::string_view searched(text.c_str());

    static const PagePatterns patterns = compilePagePatterns();
    static const std::vector<Pattern> edges = [] {
        std::vector<Pattern> all;
        for (const char* patternText : edgePatternTexts) {
            all.push_back(compiled(patternText));
        }
        return all;
    }();

    // The page patterns compile, and each takes the narrowed search.
    for (const Pattern* pattern :
         {&patterns.title, &patterns.desc, &patterns.size, &patterns.media}) {
        FUZZ_CHECK(pattern->expression && pattern->shape);
    }

    const reference::PageMatches expected = reference::pageMatches(text);
    checkPagePattern(patterns.title, text, searched, expected.title);
    checkPagePattern(patterns.desc, text, searched, expected.desc);
    checkPagePattern(patterns.size, text, searched, expected.size);
    checkPagePattern(patterns.media, text, searched, expected.media);

    // The rows the click shows, built by the program from its own search of the page.
    const PageMatches found = searchPage(patterns, text);
    if (found.finished) {
        std::vector<std::string> rows;
        for (const ResultRow& row : resultRows(text, found)) {
            rows.push_back(row.text);
        }
        FUZZ_CHECK(rows == reference::pageRows(text));
    }

    if (size > 0) {
        const Pattern& pattern = edges[data[0] % edgePatternCount];
        MatchList matches;
        try {
            matches = searchAll(pattern, text).matches;
        } catch (...) {
            ::fuzz::fail("searchAll threw", __FILE__, __LINE__);
        }
        checkList(matches, pattern, text, searched, false);
    }
    // No expression: nothing found, whatever the text.
    FUZZ_CHECK(searchAll(Pattern{}, text).matches.empty());
    return 0;
}
