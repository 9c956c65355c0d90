// One page fetch as the click does it - fetchPage, then bytesToText - timed, with the
// peak memory that it added to the process.
//   bench_fetch URL         prints "seconds BODY_BYTES PEAK_BYTES"
// And the same work done the way a minimal libcurl program does it: one GET through the
// program's libcurl set-up with nothing of the page fetch's own (curl's framing, no head
// reading, no pace), the body kept in memory as it arrives (realloc'd, as such programs do).
//   bench_fetch --curl URL  prints "seconds BODY_BYTES PEAK_BYTES"

#include "parse/fetch.h"
#include "parse/http_curl.h"
#include "parse/text.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A "VmXXX:  N kB" field of /proc/self/status, in bytes.
long long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1)) * 1024;
        }
    }
    return -1;
}

struct Memory {
    char* data = nullptr;
    size_t size = 0;
};

size_t keep(char* bytes, size_t size, size_t count, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const size_t length = size * count;
    auto* grown = static_cast<char*>(std::realloc(memory->data, memory->size + length + 1));
    if (grown == nullptr) {
        return 0;
    }
    memory->data = grown;
    std::memcpy(grown + memory->size, bytes, length);
    memory->size += length;
    grown[memory->size] = '\0';
    return length;
}

// The minimal transfer; gives the body's size (0 on failure).
size_t curlKeep(const char* url) {
    Memory memory;
    TransferSettings settings;
    settings.url = url;
    settings.onBody = keep;
    settings.bodyData = &memory;
    bool done = false;
    {
        HttpTransfer transfer(settings);
        done = transfer.ready() && transfer.perform() == CURLE_OK;
    }
    const size_t size = done ? memory.size : 0;
    std::free(memory.data);
    return size;
}

} // namespace

int main(int argc, char** argv) {
    const bool withCurl = argc == 3 && std::strcmp(argv[1], "--curl") == 0;
    if (argc != 2 && !withCurl) {
        std::fprintf(stderr, "usage: bench_fetch URL | bench_fetch --curl URL\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT); // outside the timing, for both
    // The high-water mark starts again from here where the kernel allows it.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = statusBytes("VmRSS");

    const auto start = std::chrono::steady_clock::now();
    size_t bodySize = 0;
    size_t textSize = 0;
    if (withCurl) {
        bodySize = textSize = curlKeep(argv[2]);
    } else {
        Bytes body = fetchPage(argv[1]).body;
        bodySize = body.size();
        textSize = bytesToText(std::move(body)).size(); // as the click does
    }
    const auto end = std::chrono::steady_clock::now();

    const long long peak = statusBytes("VmHWM");
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("%.6f %zu %lld\n", seconds, bodySize, peak - before);
    return textSize == bodySize && bodySize > 0 ? 0 : 1;
}
