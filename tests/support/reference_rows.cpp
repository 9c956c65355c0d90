#include "tests/support/reference_rows.h"

namespace reference {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t find(std::string_view text, std::size_t from, std::string_view needle) {
    return text.find(needle, from); // npos also when `from` lies past the end
}

// "OPENER(.*?)';": the first opener from `pos` on, and the value up to the first "';"
// after it. When no "';" follows an opener, none follows any later one either.
std::vector<Found> quoted(std::string_view page, std::string_view opener) {
    std::vector<Found> found;
    for (std::size_t pos = 0;;) {
        const std::size_t start = find(page, pos, opener);
        if (start == npos) {
            break;
        }
        const std::size_t value = start + opener.size();
        const std::size_t close = find(page, value, "';");
        if (close == npos) {
            break;
        }
        found.push_back({{start, close + 2 - start}, {value, close - value}});
        pos = close + 2;
    }
    return found;
}

// ",size:(.?.*?),status:1": the ".?" takes one byte first, so the value runs to the first
// ",status:1" at least one byte on; only when there is none may the value be empty, with
// ",status:1" right after ",size:".
std::vector<Found> sizes(std::string_view page) {
    constexpr std::string_view opener = ",size:";
    constexpr std::string_view closer = ",status:1";
    std::vector<Found> found;
    for (std::size_t pos = 0;;) {
        const std::size_t start = find(page, pos, opener);
        if (start == npos) {
            break;
        }
        const std::size_t value = start + opener.size();
        std::size_t close = find(page, value + 1, closer);
        if (close == npos) {
            if (page.substr(value, closer.size()) != closer) {
                break;
            }
            close = value;
        }
        found.push_back({{start, close + closer.size() - start}, {value, close - value}});
        pos = close + closer.size();
    }
    return found;
}

// "(http://media.morvane.test:8080/.*?.flv)" with each "." of the host any byte: the
// opener, at least one byte, then the first "flv".
std::vector<Found> mediaAddresses(std::string_view page) {
    constexpr std::size_t openerLength = std::string_view("http://media.morvane.test:8080/").size();
    std::vector<Found> found;
    for (std::size_t pos = 0;;) {
        const std::size_t start = find(page, pos, "http://media");
        if (start == npos || page.size() - start < openerLength) {
            break;
        }
        if (page.substr(start + 13, 7) != "morvane" ||
            page.substr(start + 21, 10) != "test:8080/") {
            pos = start + 1;
            continue;
        }
        const std::size_t close = find(page, start + openerLength + 1, "flv");
        if (close == npos) {
            break;
        }
        const Span whole{start, close + 3 - start};
        found.push_back({whole, whole});
        pos = close + 3;
    }
    return found;
}

std::string_view upToZero(std::string_view page) {
    return page.substr(0, page.find('\0'));
}

} // namespace

PageMatches pageMatches(std::string_view page) {
    page = upToZero(page);
    return {quoted(page, "var G_MOVIE_TITLE = '"), quoted(page, "var G_OTHER_DESC='"), sizes(page),
            mediaAddresses(page)};
}

std::vector<std::string> pageRows(std::string_view page) {
    page = upToZero(page);
    const PageMatches found = pageMatches(page);
    const auto text = [page](const Found& f) {
        return std::string(page.substr(f.row.start, f.row.length));
    };
    std::vector<std::string> rows;
    rows.push_back(found.title.empty() ? std::string() : text(found.title.front()));
    rows.push_back(found.desc.empty() ? std::string() : text(found.desc.front()));
    for (const Found& f : found.size) {
        rows.push_back(text(f));
    }
    for (const Found& f : found.media) {
        rows.push_back(text(f));
    }
    return rows;
}

std::vector<int> rowPasses(const PageMatches& matches) {
    std::vector<int> passes{1, 1};
    for (const std::vector<Found>* list : {&matches.size, &matches.media}) {
        for (std::size_t k = 1; k <= list->size(); ++k) {
            passes.push_back(int(k));
        }
    }
    return passes;
}

} // namespace reference
