// The page fetch and the start-up probe's request over libcurl, the HTTP back-end on Linux.

#include "parse/fetch.h"
#include "parse/fetch_backend.h"

#include "parse/fetch_body.h"
#include "parse/http_curl.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// Each read hands over up to this many bytes (curl's own default is 16 KB).
constexpr long readBufferSize = 0x19000; // 102400

// How far short of the deadline a time-out may look and still count as the deadline's.
constexpr auto deadlineSlack = std::chrono::milliseconds(500);

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    return static_cast<PageReceiver*>(user)->takeHeadLine(std::string_view(data, length))
               ? length
               : 0; // 0 ends the transfer
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    return static_cast<PageReceiver*>(user)->takeBody(std::string_view(data, length)) ? length : 0;
}

// Ends the probe at the blank line that closes the first final response head: the head
// is all the probe waits for, the body is never read.
size_t onProbeHeader(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        const auto* transfer = *static_cast<const HttpTransfer* const*>(user);
        if (transfer != nullptr && transfer->responseCode() >= 200) {
            return 0;
        }
    }
    return length;
}

size_t onProbeBody(char*, size_t, size_t, void*) {
    return 0; // not reached when the head ended the transfer; never read a body
}

// Called by curl at least once a second while the transfer runs, whatever arrives:
// applies the trickle rule to the body of the final response.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<PageReceiver*>(user)->starved() ? 1 : 0; // 1 cuts; the body so far stays
}

// Canonical form of the address in a URL handle: the text up to its first zero byte,
// trailing white space gone, dot segments resolved, nothing decoded. A blank left inside
// goes on the wire as %20, in the query as in the path: in a request line a bare blank
// would end the target early. Only http and https pass.
bool parseAddress(const Text& address, CURLU* url) {
    std::string_view text = textView(address);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::string canonical;
    canonical.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            canonical += "%20";
        } else {
            canonical += c;
        }
    }
    if (curl_url_set(url, CURLUPART_URL, canonical.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    const bool web = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    return web;
}

// How a transfer that curl ended with `code` ended, from what it gathered.
FetchEnd endOf(CURLcode code, const PageReceiver& page, long totalSeconds,
               FetchClock::duration elapsed) {
    FetchEnd decided = FetchEnd::Failed;
    if (page.decidedEnd(decided)) {
        return decided;
    }
    const ResponseHead& head = page.head();
    const bool answered = head.status() > 0;
    switch (code) {
    case CURLE_OK:
        return page.endAtClose();
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return answered && head.ended() ? FetchEnd::CutShort : FetchEnd::NoAnswer;
    case CURLE_WEIRD_SERVER_REPLY:
        return FetchEnd::NoAnswer;
    case CURLE_OUT_OF_MEMORY:
        // What curl says of a head line it refuses as too long.
        return head.ended() ? FetchEnd::Failed : FetchEnd::NoAnswer;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After a redirect's head, its target's scheme; else a reply that is no HTTP.
        return answered && head.status() >= 300 && head.status() < 400 ? FetchEnd::RedirectRefused
                                                                       : FetchEnd::NoAnswer;
    case CURLE_ABORTED_BY_CALLBACK:
        return FetchEnd::TrickleCut; // only the trickle rule aborts from the progress
    case CURLE_OPERATION_TIMEDOUT:
        // curl says the same of all three time-outs; the deadline is the one that took
        // the whole time. curl times it on a clock of its own, which may run a little
        // apart from ours: a deadline it saw pass can look a few milliseconds short here.
        return elapsed + deadlineSlack >= std::chrono::seconds(totalSeconds)
                   ? FetchEnd::TotalTimeout
                   : FetchEnd::IdleTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return FetchEnd::TooManyRedirects;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return FetchEnd::CouldNotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return FetchEnd::TlsFailed;
    default:
        return FetchEnd::Failed;
    }
}

} // namespace

FetchResult fetchThroughBackend(const Text& address, const FetchTimeouts& timeouts) {
    if (address.empty()) {
        return {{}, FetchEnd::AddressRefused};
    }
    UrlHandle url(curl_url());
    if (url == nullptr) {
        return {{}, FetchEnd::Failed};
    }
    if (!parseAddress(address, url.get())) {
        return {{}, FetchEnd::AddressRefused};
    }
    PageReceiver page(timeouts);
    TransferSettings settings = pageRequestSettings(timeouts);
    settings.address = url.get();
    // curl rejects a response whose Content-Length is not a number; the body must
    // still arrive whole, and the declared length must not cut it. Read to the close.
    settings.ignoreContentLength = true;
    settings.bufferSize = readBufferSize;
    settings.onHeader = onHeader;
    settings.headerData = &page;
    settings.onBody = onBody;
    settings.bodyData = &page;
    settings.onProgress = onProgress;
    settings.progressData = &page;
    HttpTransfer http(settings);
    if (!http.ready()) {
        return {{}, FetchEnd::Failed};
    }
    // Whatever body arrived is the result, whole or cut short (a reset, an early close, a
    // time-out, the trickle rule, the ceiling). Failures before the body leave it empty.
    // A redirect loop stops after pageMaxRedirects; redirect bodies are never delivered, so
    // it gives empty Bytes.
    const auto started = FetchClock::now();
    const CURLcode code = http.perform();
    const FetchEnd end = endOf(code, page, timeouts.totalSeconds, FetchClock::now() - started);
    return {page.takeOverBody(), end};
}

Text canonicalAddress(const Text& address) {
    try {
        UrlHandle url(curl_url());
        char* whole = nullptr;
        if (url == nullptr || !parseAddress(address, url.get()) ||
            curl_url_get(url.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK) {
            return {};
        }
        Text canonical(whole);
        curl_free(whole);
        return canonical;
    } catch (...) {
        return {};
    }
}

TransferSettings pageRequestSettings(const FetchTimeouts& timeouts) {
    TransferSettings settings;
    settings.timeouts = timeouts;
    settings.userAgent = pageUserAgent;
    settings.headers = {pageAcceptHeader, noCacheHeaders[0], noCacheHeaders[1],
                        proxyConnectionHeader};
    settings.http10 = true;
    settings.maxRedirects = pageMaxRedirects;
    return settings;
}

bool responseHeadArrives(const std::string& url, const char* userAgent,
                         const FetchTimeouts& timeouts) {
    // A GET whose head is the answer: redirects are not followed, any status counts.
    TransferSettings settings;
    settings.timeouts = timeouts;
    settings.url = url.c_str();
    settings.userAgent = userAgent;
    settings.headers = {noCacheHeaders[0], noCacheHeaders[1]};
    settings.suppressConnectHeaders = true;
    settings.onBody = onProbeBody;
    settings.onHeader = onProbeHeader;
    const HttpTransfer* headOf = nullptr; // the header callback asks it for the status
    settings.headerData = &headOf;
    try {
        HttpTransfer transfer(settings);
        headOf = &transfer;
        if (!transfer.ready()) {
            return false;
        }
        const CURLcode code = transfer.perform();
        return (code == CURLE_WRITE_ERROR || code == CURLE_OK) && transfer.responseCode() > 0;
    } catch (...) {
        return false;
    }
}
