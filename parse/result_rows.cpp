#include "parse/result_rows.h"

#include "parse/page_patterns.h"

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
    compilePattern(patterns.title, titlePatternText, titleShape);
    compilePattern(patterns.desc, descPatternText, descShape);
    compilePattern(patterns.size, sizePatternText, sizeShape);
    compilePattern(patterns.media, mediaPatternText(), mediaShape());
    return patterns;
}

PageMatches searchPage(const PagePatterns& patterns, const Text& page) {
    PageMatches found;
    bool finished[4] = {};
    found.title = searchAll(patterns.title, page, &finished[0]);
    found.desc = searchAll(patterns.desc, page, &finished[1]);
    found.size = searchAll(patterns.size, page, &finished[2]);
    found.media = searchAll(patterns.media, page, &finished[3]);
    found.finished = finished[0] && finished[1] && finished[2] && finished[3];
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
