#include "parse/result_rows.h"

#include "parse/page_patterns.h"

#include <utility>

namespace {

// The title and the description always stand in rows 0 and 1, empty when not found.
void addFirst(std::vector<ResultRow>& rows, const MatchList& matches, const Text& page,
              int32_t group) {
    rows.push_back({matches.empty() ? Text() : groupText(matches.front(), page, group), 1});
}

void addEvery(std::vector<ResultRow>& rows, const MatchList& matches, const Text& page,
              int32_t group) {
    int32_t pass = 0;
    for (const Match& match : matches) {
        rows.push_back({groupText(match, page, group), ++pass});
    }
}

} // namespace

PagePatterns compilePagePatterns() {
    PagePatterns patterns;
    const bool title = compilePattern(patterns.title, titlePatternText, titleShape);
    const bool desc = compilePattern(patterns.desc, descPatternText, descShape);
    const bool size = compilePattern(patterns.size, sizePatternText, sizeShape);
    const bool media = compilePattern(patterns.media, mediaPatternText(), mediaShape());
    patterns.compiled = title && desc && size && media;
    return patterns;
}

PageMatches searchPage(const PagePatterns& patterns, const Text& page) {
    PageMatches found;
    for (auto [pattern, matches] : {std::pair{&patterns.title, &found.title},
                                    {&patterns.desc, &found.desc},
                                    {&patterns.size, &found.size},
                                    {&patterns.media, &found.media}}) {
        SearchResult result = searchAll(*pattern, page);
        *matches = std::move(result.matches);
        found.finished = found.finished && result.finished;
    }
    return found;
}

std::vector<ResultRow> resultRows(const Text& page, const MatchList& titles, const MatchList& descs,
                                  const MatchList& sizes, const MatchList& media) {
    std::vector<ResultRow> rows;
    rows.reserve(2 + sizes.size() + media.size());
    addFirst(rows, titles, page, 1);
    addFirst(rows, descs, page, 1);
    addEvery(rows, sizes, page, 1);
    addEvery(rows, media, page, 0);
    return rows;
}

std::vector<ResultRow> resultRows(const Text& page, const PageMatches& matches) {
    return resultRows(page, matches.title, matches.desc, matches.size, matches.media);
}
