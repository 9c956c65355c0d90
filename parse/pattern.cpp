#include "parse/pattern.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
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

// The first place in [at, end) where the two bytes of `pair` stand, one byte at a time:
// the last two bytes read, kept as one 16-bit value, against the pair. Null when none.
const char* scanPair(const char* at, const char* const end, std::string_view pair) {
    if (end - at < 2) {
        return nullptr;
    }
    const auto byte = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); };
    const unsigned wanted = byte(pair[0]) << 8 | byte(pair[1]);
    unsigned window = byte(*at);
    for (const char* next = at + 1; next < end; ++next) {
        window = (window << 8 | byte(*next)) & 0xffffu;
        if (window == wanted) {
            return next - 1;
        }
    }
    return nullptr;
}

// The first place in [at, end) where `needle`, of 3 to 256 bytes, stands, or null.
//
// Horspool's method on pairs of bytes: at each place the needle could stand, the pair of
// bytes under its last two decides how far it may move on - its whole length less one
// when that pair is nowhere in the needle, else just far enough to bring the rightmost
// such pair of the needle under it. Single bytes of the needle are common in a page
// (the letters of "status", the "," of ",size:"), pairs of them much less, so that most
// of the text is stepped over rather than read byte by byte. Pairs are told apart by a
// hash of 256 values; pairs that share one only make the steps shorter.
const char* findLong(const char* at, const char* const end, std::string_view needle) {
    const std::size_t last = needle.size() - 1; // 2 to 255: one step of the needle
    const auto* const bytes = reinterpret_cast<const unsigned char*>(needle.data());
    // The pair that ends at `p`.
    const auto pairHash = [](const unsigned char* p) {
        return (std::size_t(p[0]) - (std::size_t(p[-1]) << 3)) & 0xffu;
    };
    // For each hash, the end of the rightmost pair of the needle with it (1 to last); 0 for
    // none. Where the needle's last pair fits and the needle does not, the step brings the
    // rightmost earlier pair with the same hash under it (afterMiss).
    std::array<std::uint8_t, 256> pairEnd{};
    for (std::size_t k = 1; k < last; ++k) {
        pairEnd[pairHash(bytes + k)] = static_cast<std::uint8_t>(k);
    }
    const std::size_t afterMiss = last - pairEnd[pairHash(bytes + last)];
    pairEnd[pairHash(bytes + last)] = static_cast<std::uint8_t>(last);

    const auto* place = reinterpret_cast<const unsigned char*>(at);
    const auto* const lastPlace = reinterpret_cast<const unsigned char*>(end) - needle.size();
    while (place <= lastPlace) {
        // The usual step, over a pair that is not in the needle, has a fixed length: the
        // processor goes on to the next place while the table is still being read, which
        // a step computed from the table's answer would make it wait for. Two such steps
        // are taken in a turn while both pairs lie in the text.
        while (place + last <= lastPlace) {
            if (pairEnd[pairHash(place + last)] != 0) {
                break;
            }
            if (pairEnd[pairHash(place + 2 * last)] != 0) {
                place += last;
                break;
            }
            place += 2 * last;
        }
        if (place > lastPlace) {
            break;
        }
        const std::size_t pair = pairEnd[pairHash(place + last)];
        if (pair == 0) {
            place += last;
        } else if (pair == last) {
            if (std::memcmp(place, bytes, needle.size()) == 0) {
                return reinterpret_cast<const char*>(place);
            }
            place += afterMiss;
        } else {
            place += last - pair;
        }
    }
    return nullptr;
}

// The first place in [at, end) where `needle`, of 2 bytes or more, stands, without looking
// at every byte one at a time where it can be helped; null when none.
const char* stepThrough(const char* at, const char* const end, std::string_view needle) {
    if (needle.size() == 2) {
        return scanPair(at, end, needle);
    }
    if (needle.size() <= 256) {
        return findLong(at, end, needle);
    }
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    const char* const place = searcher(at, end).first;
    return place == end ? nullptr : place;
}

// The first place in [at, end) where `needle`, of 2 bytes or more, stands, or null.
//
// Stepping through the text is slow where the needle is short: behind a title of
// megabytes the walk for its closer "';" took longer than the rest of the extraction.
// memchr finds the needle's first byte a block at a time, and each byte it stops at is
// checked for the rest of the needle. Where the first byte is common each stop costs a
// call, and stepping through takes the rest: for a pair, past 16 stops that are not the
// needle and one more in every 32 bytes walked; for a longer needle, which stepping moves
// on further at a time, past that many divided by its length less one. So no text costs
// much more than stepping through alone.
const char* findNeedle(const char* at, const char* const end, std::string_view needle) {
    const char* const start = at;
    const std::size_t rest = needle.size() - 1;
    std::size_t misses = 0;
    while (std::size_t(end - at) > rest) {
        const auto* stop =
            static_cast<const char*>(std::memchr(at, needle[0], std::size_t(end - at) - rest));
        if (stop == nullptr) {
            return nullptr;
        }
        if (std::memcmp(stop + 1, needle.data() + 1, rest) == 0) {
            return stop;
        }
        at = stop + 1;
        if (++misses > (16 + std::size_t(at - start) / 32) / rest) {
            return std::size_t(end - at) > rest ? stepThrough(at, end, needle) : nullptr;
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
    const char* const end = text.data() + text.size();
    const char* found = at;
    if (needle.size() == 1) {
        found = static_cast<const char*>(std::memchr(at, needle[0], std::size_t(end - at)));
    } else if (needle.size() > 1) {
        found = findNeedle(at, end, needle);
    }
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(found - text.data());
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
