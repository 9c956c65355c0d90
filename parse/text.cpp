#include "parse/text.h"

#include <algorithm>
#include <cstring>

std::string_view textView(std::string_view bytes) {
    const auto zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

Text textLeft(const Text& text, int32_t count) {
    if (count <= 0) {
        return {};
    }
    const std::string_view view = textView(text);
    return Text(view.substr(0, std::min<size_t>(view.size(), static_cast<size_t>(count))));
}

int32_t compareText(const Text& a, const Text& b) {
    const std::string_view x = textView(a);
    const std::string_view y = textView(b);
    const size_t common = std::min(x.size(), y.size());
    // memcmp compares as unsigned char, so bytes >= 0x80 sort after ASCII.
    const int order = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    if (x.size() == y.size()) {
        return 0;
    }
    return x.size() < y.size() ? -1 : 1;
}

Text bytesToText(const Bytes& bytes) {
    return Text(textView(bytes));
}

Text bytesToText(Bytes&& bytes) {
    bytes.resize(textView(bytes).size());
    return std::move(bytes);
}

Text concatTexts(std::initializer_list<std::string_view> parts) {
    size_t total = 0;
    for (const std::string_view part : parts) {
        total += textView(part).size();
    }
    Text joined;
    joined.reserve(total);
    for (const std::string_view part : parts) {
        joined.append(textView(part));
    }
    return joined;
}

Bytes textToBytes(const Text& text) {
    return Bytes(textView(text));
}
