#include "parse/fetch.h"

#include "parse/response_head.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Each read hands over up to this many bytes (curl's own default is 16 KB).
constexpr long readBufferSize = 0x19000; // 102400
// A body that grows as it arrives grows by at least this much at a time.
constexpr size_t growthStep = 0x2800; // 10240
// The most body one fetch holds; the transfer is cut where a body would outgrow it.
constexpr size_t bodyCeiling = size_t{1} << 30;
// Up to this size a body without a usable Content-Length grows as it arrives; moving it
// is cheap.
constexpr size_t smallBody = size_t{1} << 20;

using Clock = std::chrono::steady_clock;
// How far short of the deadline a time-out may look and still count as the deadline's.
constexpr auto deadlineSlack = std::chrono::milliseconds(500);

// The pace of a body: the bytes that arrived in each second since the final head, over
// the last `window` seconds and one more, so that every check looks back at least a
// whole window.
class BodyPace {
public:
    // Takes its room before the transfer (may throw std::bad_alloc there, never later).
    void prepare(long windowSeconds, long leastBytes) {
        const long seconds = std::max(1L, windowSeconds);
        perSecond_.assign(static_cast<size_t>(seconds) + 1, 0);
        window_ = std::chrono::seconds(seconds);
        least_ = static_cast<size_t>(std::max(0L, leastBytes));
    }
    // The body is due from `now` on.
    void start(Clock::time_point now) {
        std::fill(perSecond_.begin(), perSecond_.end(), size_t{0});
        start_ = now;
        second_ = 0;
        running_ = true;
    }
    // Waiting for another head: nothing is due.
    void stop() { running_ = false; }
    void add(Clock::time_point now, size_t bytes) {
        if (running_) {
            advance(now);
            perSecond_[static_cast<size_t>(second_) % perSecond_.size()] += bytes;
        }
    }
    // True once the body has been due for a whole window and the last window brought
    // fewer than the least bytes.
    bool starved(Clock::time_point now) {
        if (!running_ || now - start_ < window_) {
            return false;
        }
        advance(now);
        size_t arrived = 0;
        for (const size_t bytes : perSecond_) {
            arrived += bytes;
        }
        return arrived < least_;
    }

private:
    // Moves the newest second to `now`'s, emptying the seconds that passed.
    void advance(Clock::time_point now) {
        const long long second =
            std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
        const auto size = static_cast<long long>(perSecond_.size());
        for (long long s = std::max(second_ + 1, second - size + 1); s <= second; ++s) {
            perSecond_[static_cast<size_t>(s % size)] = 0;
        }
        second_ = std::max(second_, second);
    }

    std::vector<size_t> perSecond_;
    std::chrono::seconds window_{1};
    size_t least_ = 0;
    Clock::time_point start_;
    long long second_ = 0;
    bool running_ = false;
};

// What one transfer gathers. The head describes the latest response head that arrived
// (interim and redirect heads come first and are replaced).
struct Transfer {
    Bytes body;
    ResponseHead head;
    BodyPace pace;            // of the final response's body, for the trickle rule
    bool whole = false;       // the transfer was ended here: the body is whole
    bool atCeiling = false;   // the transfer was ended here: the body reached the ceiling
    bool outOfMemory = false; // the transfer was ended here: no room for the body
};

// The body is read to the connection's close (curl is told to ignore Content-Length,
// see fetch). Should a server keep the connection open anyway, its declared length is
// the only end of the body there is: stop there instead of waiting for the idle
// time-out.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    ResponseHead& head = transfer->head;
    // A chunked body's trailer lines come here too, after the head has ended.
    if (head.take(std::string_view(data, length))) {
        // The body of the final response is due from now on; after an interim or
        // redirect head the next head is, and only the overall deadline waits for it.
        if (head.interim(true)) {
            transfer->pace.stop();
        } else {
            transfer->pace.start(Clock::now());
            // A final, persistent, framed response that declares no body at all would
            // otherwise hold the transfer until the idle time-out.
            if (head.bodyLimit() == 0) {
                transfer->whole = true;
                return 0; // ends the transfer; there is no body to wait for
            }
        }
    }
    return length;
}

// The room the body needs for `length` more bytes: at least double what it has, and
// never less than one more growth step, so that a long body is moved a few times, not
// once per read.
size_t grownCapacity(const Bytes& body, size_t length) {
    size_t room = std::max(body.capacity() + growthStep, 2 * body.capacity());
    while (room < body.size() + length) {
        room += growthStep;
    }
    return room;
}

// Makes room in the body for `length` more bytes. A block that grows is copied each time
// it moves, and while it is copied both copies are in memory; so a body that is not small
// gets one block that it never outgrows: as large as its declared length or, without one
// (or once it outgrows what it declared), as large as the ceiling. Reserved room is only
// address space until written. A small body, or one whose block is refused, grows as it
// arrives. Throws std::bad_alloc when even that fails.
void makeRoom(Transfer& transfer, size_t length) {
    Bytes& body = transfer.body;
    if (body.capacity() - body.size() >= length) {
        return;
    }
    const size_t needed = body.size() + length;
    const long long declaredLength = transfer.head.declaredLength();
    const auto declared = static_cast<unsigned long long>(declaredLength);
    const bool fitsDeclared = declaredLength >= 0 && declared >= needed && declared <= bodyCeiling;
    if (fitsDeclared || needed > smallBody) {
        try {
            body.reserve(fitsDeclared ? static_cast<size_t>(declared) : bodyCeiling);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    body.reserve(std::min(bodyCeiling, grownCapacity(body, length)));
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    transfer->pace.add(Clock::now(), length);
    Bytes& body = transfer->body;
    const long long limit = transfer->head.bodyLimit();
    if (limit >= 0) {
        const auto wanted = static_cast<size_t>(limit);
        length = std::min(length, wanted - std::min(wanted, body.size()));
    }
    const bool beyondCeiling = length > bodyCeiling - body.size();
    if (beyondCeiling) {
        length = bodyCeiling - body.size();
    }
    try {
        makeRoom(*transfer, length);
        body.append(data, length);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    if (beyondCeiling) {
        transfer->atCeiling = true;
        return 0; // ends the transfer as a failed read would, with the bytes before kept
    }
    if (limit >= 0 && body.size() >= static_cast<size_t>(limit)) {
        transfer->whole = true;
        return 0; // ends the transfer; the body is whole
    }
    return size * count;
}

// Called by curl at least once a second while the transfer runs, whatever arrives:
// applies the trickle rule to the body of the final response.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->pace.starved(Clock::now()) ? 1 : 0; // 1 cuts; the body so far stays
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
FetchEnd endOf(CURLcode code, const Transfer& transfer, Clock::duration elapsed) {
    if (transfer.outOfMemory) {
        return FetchEnd::OutOfMemory;
    }
    if (transfer.atCeiling) {
        return FetchEnd::BodyCeiling;
    }
    if (transfer.whole) {
        return FetchEnd::Complete;
    }
    const ResponseHead& head = transfer.head;
    const bool answered = head.status() > 0;
    switch (code) {
    case CURLE_OK: {
        // Read to the close: a body shorter than a length it declared was cut short.
        const long long declared = head.declaredLength();
        const bool mayHaveBody =
            head.status() >= 200 && head.status() != 204 && head.status() != 304 && !head.chunked();
        return mayHaveBody && declared >= 0 &&
                       transfer.body.size() < static_cast<unsigned long long>(declared)
                   ? FetchEnd::CutShort
                   : FetchEnd::Complete;
    }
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
        return elapsed + deadlineSlack >= std::chrono::seconds(fetchTimeouts().totalSeconds)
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

FetchResult fetch(const Text& address) {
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
    Transfer transfer;
    const FetchTimeouts& limits = fetchTimeouts();
    transfer.pace.prepare(limits.trickleSeconds, limits.trickleBytes);
    TransferSettings settings = pageRequestSettings();
    settings.address = url.get();
    // curl rejects a response whose Content-Length is not a number; the body must
    // still arrive whole, and the declared length must not cut it. Read to the close.
    settings.ignoreContentLength = true;
    settings.bufferSize = readBufferSize;
    settings.onHeader = onHeader;
    settings.headerData = &transfer;
    settings.onBody = onBody;
    settings.bodyData = &transfer;
    settings.onProgress = onProgress;
    settings.progressData = &transfer;
    HttpTransfer http(settings);
    if (!http.ready()) {
        return {{}, FetchEnd::Failed};
    }
    // Whatever body arrived is the result, whole or cut short (a reset, an early close, a
    // time-out, the trickle rule, the ceiling). Failures before the body leave it empty.
    // A redirect loop stops after pageMaxRedirects; redirect bodies are never delivered, so
    // it gives empty Bytes.
    const auto started = Clock::now();
    const CURLcode code = http.perform();
    const FetchEnd end = endOf(code, transfer, Clock::now() - started);
    if (transfer.outOfMemory) {
        return {{}, end};
    }
    return {std::move(transfer.body), end};
}

} // namespace

const char* fetchEndName(FetchEnd end) {
    switch (end) {
    case FetchEnd::Complete:
        return "Complete";
    case FetchEnd::CutShort:
        return "CutShort";
    case FetchEnd::NoAnswer:
        return "NoAnswer";
    case FetchEnd::IdleTimeout:
        return "IdleTimeout";
    case FetchEnd::TotalTimeout:
        return "TotalTimeout";
    case FetchEnd::TrickleCut:
        return "TrickleCut";
    case FetchEnd::BodyCeiling:
        return "BodyCeiling";
    case FetchEnd::OutOfMemory:
        return "OutOfMemory";
    case FetchEnd::AddressRefused:
        return "AddressRefused";
    case FetchEnd::CouldNotConnect:
        return "CouldNotConnect";
    case FetchEnd::TooManyRedirects:
        return "TooManyRedirects";
    case FetchEnd::RedirectRefused:
        return "RedirectRefused";
    case FetchEnd::TlsFailed:
        return "TlsFailed";
    case FetchEnd::Failed:
        return "Failed";
    }
    return "Failed";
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

TransferSettings pageRequestSettings() {
    TransferSettings settings;
    settings.userAgent = pageUserAgent;
    settings.headers.assign(std::begin(pageRequestHeaders), std::end(pageRequestHeaders));
    settings.http10 = true;
    settings.maxRedirects = pageMaxRedirects;
    return settings;
}

FetchResult fetchPage(const Text& address) {
    try {
        return fetch(address);
    } catch (const std::bad_alloc&) {
        return {{}, FetchEnd::OutOfMemory};
    } catch (...) {
        return {{}, FetchEnd::Failed};
    }
}
