#include "ui/display_text_windows.h"

#include <windows.h>

#include <climits>

namespace {

// What the bytes are decoded as; latin1 takes every byte.
enum class Decoding { utf8, gb18030, latin1 };

// GB18030, a superset of GBK and GB2312; systems without it have GBK (936) at least.
UINT chineseCodePage() {
    static const UINT codePage = [] {
        CPINFO info;
        return GetCPInfo(54936, &info) ? 54936u : 936u;
    }();
    return codePage;
}

UINT codePageOf(Decoding decoding) {
    return decoding == Decoding::utf8 ? CP_UTF8 : chineseCodePage();
}

// True when all of `bytes` is valid in `codePage`; only counts, builds nothing.
bool validIn(UINT codePage, std::string_view bytes) {
    return bytes.size() <= INT_MAX &&
           MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

Decoding decodingFor(std::string_view bytes) {
    if (bytes.empty() || validIn(CP_UTF8, bytes)) {
        return Decoding::utf8;
    }
    return validIn(chineseCodePage(), bytes) ? Decoding::gb18030 : Decoding::latin1;
}

// `bytes` decoded as `decoding`; a character cut off at the end becomes a replacement
// character or nothing.
std::wstring decode(Decoding decoding, std::string_view bytes) {
    std::wstring wide;
    if (decoding == Decoding::latin1) {
        wide.reserve(bytes.size());
        for (const char c : bytes) {
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        return wide;
    }
    if (bytes.empty() || bytes.size() > INT_MAX) {
        return wide;
    }
    const UINT codePage = codePageOf(decoding);
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        return wide;
    }
    wide.resize(static_cast<std::size_t>(needed));
    const int made = MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(made > 0 ? made : 0));
    return wide;
}

std::string_view upToZero(std::string_view bytes) {
    const std::size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

} // namespace

std::wstring displayWide(std::string_view bytes) {
    bytes = upToZero(bytes);
    return decode(decodingFor(bytes), bytes);
}

std::wstring listRowWide(std::string_view bytes) {
    bytes = upToZero(bytes);
    // Decided on the whole row, decoded only as far as it is drawn: four bytes at most
    // make one character.
    const Decoding decoding = decodingFor(bytes);
    std::wstring wide = decode(decoding, bytes.substr(0, rowDisplayLength * 4));
    if (wide.size() > rowDisplayLength) {
        wide.resize(rowDisplayLength);
        if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
            wide.pop_back(); // half a character cut off at the end
        }
    }
    for (wchar_t& c : wide) {
        if (c < 0x20 && c != L'\t') {
            c = static_cast<wchar_t>(0x2400 + c);
        } else if (c == 0x7f) {
            c = 0x2421;
        }
    }
    return wide;
}
