#pragma once
// What a fetched page gives the result list: the four page patterns searched over the
// page, and the rows built from their matches.

#include "parse/pattern.h"
#include "parse/text.h"

#include <cstdint>
#include <vector>

// The four page patterns, compiled.
struct PagePatterns {
    Pattern title;
    Pattern desc;
    Pattern size;
    Pattern media;
    bool compiled = false; // all four compiled; a pattern the engine refused holds none
};

// The matches of the four page patterns in one page.
struct PageMatches {
    MatchList title;
    MatchList desc;
    MatchList size;
    MatchList media;
    bool finished = true; // false when the engine gave up on any of the four searches
};

// One row of the result list.
struct ResultRow {
    Text text;
    // The pass that adds the row: 1 for the title and the description rows, 1, 2, ...
    // through the size rows and again through the media rows.
    int32_t pass = 0;
};

// The four page patterns (page_patterns.h), each compiled; `compiled` says whether the
// engine took all four.
PagePatterns compilePagePatterns();

// Every match of each of the four patterns in `page`.
PageMatches searchPage(const PagePatterns& patterns, const Text& page);

// The rows in list order: group 1 of the first title match (an empty row when there is
// none), group 1 of the first description match (likewise), group 1 of every size match,
// the whole of every media match. The spans are read from `page`, the text searched.
std::vector<ResultRow> resultRows(const Text& page, const MatchList& titles, const MatchList& descs,
                                  const MatchList& sizes, const MatchList& media);
std::vector<ResultRow> resultRows(const Text& page, const PageMatches& matches);
