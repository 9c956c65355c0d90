#include "parse/pattern.h"

#include <cstring>
#include <exception>
#include <string_view>

namespace {

// The search shape of a declaration: the opener's wildcards and its longest literal run.
// None when the declaration cannot describe any text: an opener without a literal byte,
// or no closer.
std::optional<SearchShape> shapeFrom(const DeclaredShape& declared) {
    SearchShape shape;
    shape.opener = declared.opener;
    shape.fixedBody = declared.fixedBody;
    shape.optionalFirst = declared.optionalFirst;
    shape.closer = declared.closer;
    for (const char c : shape.opener) {
        shape.wildcards += c == '.' ? '\1' : '\0';
    }
    for (std::size_t start = 0; start < shape.opener.size();) {
        std::size_t end = start;
        while (end < shape.opener.size() && shape.wildcards[end] == '\0') {
            ++end;
        }
        if (end - start > shape.runLength) {
            shape.runOffset = start;
            shape.runLength = end - start;
        }
        start = end + 1;
    }
    if (shape.runLength == 0 || shape.closer.empty()) {
        return std::nullopt;
    }
    return shape;
}

// The first place in [at, end) where the two bytes of `pair` stand, or null.
//
// memmem walks a needle of two bytes one byte at a time: for the closer "';" behind a
// title of megabytes that walk took longer than the rest of the extraction. memchr
// finds the first byte a block at a time, and each byte it stops at is checked for the
// second. When the first byte is common - more than one stop that is not the pair in
// every 32 bytes walked - memmem takes the rest, so that no text costs much more than
// memmem alone.
const char* findPair(const char* at, const char* const end, std::string_view pair) {
    const char* const start = at;
    std::size_t misses = 0;
    while (end - at >= 2) {
        const auto* stop =
            static_cast<const char*>(std::memchr(at, pair[0], std::size_t(end - at - 1)));
        if (stop == nullptr) {
            return nullptr;
        }
        if (stop[1] == pair[1]) {
            return stop;
        }
        at = stop + 1;
        if (++misses > 16 + std::size_t(at - start) / 32) {
            return static_cast<const char*>(::memmem(at, std::size_t(end - at), pair.data(), 2));
        }
    }
    return nullptr;
}

// The first place at or after `from` where `needle` stands in `text`.
std::size_t findBytes(std::string_view text, std::size_t from, std::string_view needle) {
    if (from > text.size() || text.size() - from < needle.size()) {
        return std::string_view::npos;
    }
    const char* const at = text.data() + from;
    const std::size_t length = text.size() - from;
    const void* found = needle.size() == 2 ? findPair(at, at + length, needle)
                                           : ::memmem(at, length, needle.data(), needle.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// A part of the searched text, [first, last).
struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The range in which the next match of an expression of `shape` lies, searching from
// `pos`; none when no match is left.
//
// Such an expression has no anchor, word boundary or look-behind, so the engine gives
// the same match on any range that holds it whole. A match begins where the opener
// stands, at the first such place s at or after pos. Every body byte matches any byte,
// and the body tries its lengths in a fixed order: the ".*?" tries the shortest first,
// so the match ends with the first closer that begins at least p + fixedBody bytes after
// s (p the opener's length). A ".?" before the ".*?" first takes one byte, so the
// closer then has to begin one byte later; only when there is no such closer at all is
// the ".?" left empty, and the closer must then stand right at s + p + fixedBody.
// When no closer fits at s, none fits at any later opener either: the search is over.
std::optional<Range> nextRange(const SearchShape& shape, std::string_view text, std::size_t pos) {
    const std::string_view run(shape.opener.data() + shape.runOffset, shape.runLength);
    const std::size_t openerLength = shape.opener.size();
    std::size_t start = 0;
    for (std::size_t from = pos + shape.runOffset;; from = start + shape.runOffset + 1) {
        const std::size_t found = findBytes(text, from, run);
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        start = found - shape.runOffset;
        if (text.size() - start < openerLength) {
            return std::nullopt;
        }
        bool opens = true;
        for (std::size_t k = 0; k < openerLength && opens; ++k) {
            opens = shape.wildcards[k] != '\0' || text[start + k] == shape.opener[k];
        }
        if (opens) {
            break;
        }
    }
    const std::size_t bodyStart = start + openerLength;
    const std::size_t shortest = bodyStart + shape.fixedBody;
    const std::size_t closerAt =
        findBytes(text, shortest + (shape.optionalFirst ? 1 : 0), shape.closer);
    if (closerAt != std::string_view::npos) {
        return Range{start, closerAt + shape.closer.size()};
    }
    if (shape.optionalFirst && findBytes(text, shortest, shape.closer) == shortest) {
        return Range{start, shortest + shape.closer.size()};
    }
    return std::nullopt;
}

bool compileWith(Pattern& pattern, const Text& patternText, bool caseSensitive,
                 const DeclaredShape* declared) {
    const std::string_view source = textView(patternText);
    boost::regex::flag_type flags = boost::regex::perl;
    if (!caseSensitive) {
        flags |= boost::regex::icase;
    }
    try {
        // Build the new expression completely before touching the held one, so that a
        // refused text leaves the pattern exactly as it was.
        boost::regex compiled(source.data(), source.data() + source.size(), flags);
        std::optional<SearchShape> shape;
        if (declared != nullptr) {
            // A text of a declared shape holds ".*?" exactly once: "." never stands for
            // itself in it.
            const std::size_t lazy = source.find(".*?");
            shape = shapeFrom(*declared);
            if (!shape || lazy == std::string_view::npos) {
                return false;
            }
            std::string greedy(source);
            greedy.erase(lazy + 2, 1);
            shape->onRange = boost::regex(greedy, flags);
        }
        pattern.expression = std::move(compiled);
        pattern.shape = std::move(shape);
        return true;
    } catch (const boost::regex_error&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool compilePattern(Pattern& pattern, const Text& patternText, bool caseSensitive) {
    return compileWith(pattern, patternText, caseSensitive, nullptr);
}

bool compilePattern(Pattern& pattern, const Text& patternText, const DeclaredShape& shape) {
    return compileWith(pattern, patternText, true, &shape);
}

SearchResult searchAll(const Pattern& pattern, const Text& text) {
    SearchResult result;
    MatchList& matches = result.matches;
    const std::string_view searched = textView(text);
    if (searched.empty() || !pattern.expression) {
        return result;
    }
    const char* const begin = searched.data();
    const boost::regex& expression = *pattern.expression;

    try {
        std::size_t pos = 0;
        while (pos <= searched.size()) {
            // The engine searches [first, last): the rest of the text, or for an expression
            // with a shape only the range where its next match must lie.
            Range range{pos, searched.size()};
            const boost::regex* engine = &expression;
            if (pattern.shape) {
                const std::optional<Range> narrowed = nextRange(*pattern.shape, searched, pos);
                if (!narrowed) {
                    break;
                }
                range = *narrowed;
                engine = &pattern.shape->onRange;
            }
            boost::cmatch found;
            // No byte before the range is looked at (no match_prev_avail): in the plain
            // loop "^" and word boundaries take pos for the start of a text.
            if (!boost::regex_search(begin + range.first, begin + range.last, found, *engine,
                                     boost::match_default)) {
                break;
            }
            Match match;
            const int groupCount = static_cast<int>(found.size());
            match.reserve(found.size());
            for (int k = 0; k < groupCount; ++k) {
                const auto& group = found[k];
                GroupSpan span;
                if (group.matched) {
                    span.start = static_cast<int32_t>(group.first - begin);
                    span.length = static_cast<int32_t>(group.second - group.first);
                    span.matched = 1;
                }
                match.push_back(span);
            }
            matches.push_back(std::move(match));

            const auto matchEnd = static_cast<std::size_t>(found[0].second - begin);
            // An empty match would be found again at the same place for ever: step over
            // one byte so that the search always moves forward.
            pos = found[0].first == found[0].second ? matchEnd + 1 : matchEnd;
        }
    } catch (const std::exception&) {
        // The engine gave up (complexity bound or memory): keep what was found before.
        result.finished = false;
    }
    return result;
}

Text groupText(const Match& match, const Text& text, int32_t groupIndex) {
    if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= match.size()) {
        return {};
    }
    const GroupSpan& span = match[static_cast<std::size_t>(groupIndex)];
    if (span.matched == 0 || span.length < 1 || span.start < 0) {
        return {};
    }
    // Only the span's own bytes are looked at, so that reading the rows of a page costs
    // what the rows hold, not a pass over the page for every row. In the text that was
    // searched a span lies whole before the first zero byte.
    const auto start = static_cast<std::size_t>(span.start);
    const auto length = static_cast<std::size_t>(span.length);
    if (start > text.size() || length > text.size() - start) {
        // The span does not lie in this text: it was not the text that was searched.
        return {};
    }
    const std::string_view bytes(text.data() + start, length);
    if (textView(bytes).size() != bytes.size()) {
        return {}; // past the end of the text that was searched
    }
    return Text(bytes);
}

Text matchText(const Match& match, const Text& text) {
    return groupText(match, text, 0);
}
