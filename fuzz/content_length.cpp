// The response-head reading over arbitrary Content-Length values, against a plain reading
// of the rule: blanks and tabs before, white space after, then 1 to 18 digits and nothing
// else, or no length at all (-1). The value also reaches the reader as a field line of a
// persistent response, whose body it then frames.

#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "parse/response_head.h"

#include <cctype>
#include <string>
#include <string_view>

namespace {

long long expectedLength(std::string_view value) {
    size_t begin = 0;
    while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t')) {
        ++begin;
    }
    size_t end = value.size();
    while (end > begin && std::isspace(static_cast<unsigned char>(value[end - 1]))) {
        --end;
    }
    const std::string_view digits = value.substr(begin, end - begin);
    if (digits.empty() || digits.size() > 18) {
        return -1;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    return std::stoll(std::string(digits));
}

} // namespace

int fuzzContentLength(const uint8_t* data, size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const long long expected = expectedLength(value);
    FUZZ_CHECK(declaredContentLength(value) == expected);

    ResponseHead head;
    head.take("HTTP/1.1 200 OK\r\n");
    const std::string line = "Content-Length:" + std::string(value) + "\r\n";
    head.take(line);
    head.take("\r\n");
    FUZZ_CHECK(head.ended() && head.status() == 200 && !head.interim(true));
    // A value that holds a line end of its own is still one field line here.
    FUZZ_CHECK(head.declaredLength() == expected);
    FUZZ_CHECK(head.bodyLimit() == expected);
    return 0;
}
