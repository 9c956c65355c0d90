#pragma once
// The four page patterns read by hand: plain byte searches that find where each match of
// each pattern lies, and the result rows made from them. Nothing here comes from the
// program's own search, so the tests, the fuzz entries and the benchmarks can hold the
// program's rows against it.
//
// The page ends at its first zero byte. The media host is written out here, each "." of
// it standing for any byte, as in the program's media pattern.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// A part of the page: its first byte and its length.
struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
};

// One match: the whole of it, and the part that makes the row (group 1 of each pattern;
// for the media pattern that group is the whole match).
struct Found {
    Span match;
    Span row;
};

// Every match of each page pattern, left to right.
struct PageMatches {
    std::vector<Found> title;
    std::vector<Found> desc;
    std::vector<Found> size;
    std::vector<Found> media;
};

PageMatches pageMatches(std::string_view page);

// Title, description, every size, every media address, in list order; the title and
// description rows are empty when the page has none.
std::vector<std::string> pageRows(std::string_view page);

// The pass that adds each of those rows: 1 for the title and the description, then counted
// from 1 through the sizes and again through the media addresses.
std::vector<int> rowPasses(const PageMatches& matches);

} // namespace reference
