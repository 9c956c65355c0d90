// The page fetch and the start-up probe's request over WinINet, the HTTP back-end on
// Windows. WinINet brings the system's proxy settings and TLS; what it lacks is added
// here: redirects are followed by this file (with its bound, and only to http and https),
// the whole-fetch deadline and the trickle rule are kept by the caller, which closes the
// request when either runs out (the transfer runs on a thread of its own), and a body that ends
// before its declared length is told apart from a whole one.

#include "parse/fetch.h"
#include "parse/fetch_backend.h"

#include "parse/fetch_body.h"
#include "parse/web_address.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// How often the caller looks at the deadline and the body's pace.
constexpr auto supervisionTick = std::chrono::milliseconds(100);

// How far short of a time-out a failed wait may end and still count as the time-out's.
constexpr auto deadlineSlack = std::chrono::milliseconds(300);

// The read sizes of a page fetch: a body without a usable declared length is read this
// much at a time, a longer one at most `largestRead` at a time.
constexpr DWORD unframedRead = 0x2800; // 10240
constexpr DWORD largestRead = 0x19000; // 102400

// A WinINet handle closed with its owner (unless someone else closed it first). The
// caller may close it from another thread: the value is read and cleared atomically.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET get() const { return handle_.load(); }
    explicit operator bool() const { return get() != nullptr; }
    // Gives the handle up without closing it.
    HINTERNET take() { return handle_.exchange(nullptr); }
    void reset(HINTERNET handle = nullptr) {
        if (HINTERNET old = handle_.exchange(handle); old != nullptr) {
            ::InternetCloseHandle(old);
        }
    }

private:
    std::atomic<HINTERNET> handle_;
};

// The client context of the page fetch: opened by the first fetch with the page's user
// agent, reused by every later one, closed by closeFetchContext. Used from one thread.
InternetHandle& pageSession() {
    static InternetHandle session;
    return session;
}

HINTERNET openSession(const char* userAgent) {
    // The system's preconfigured proxy settings, or a direct connection when there are none.
    return ::InternetOpenA(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

DWORD milliseconds(FetchClock::duration duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<DWORD>(std::clamp<long long>(count, 1, 0x7fffffff));
}

void setTimeout(HINTERNET handle, DWORD option, DWORD value) {
    ::InternetSetOptionA(handle, option, &value, sizeof value);
}

// How long a transfer's thread may take to come back once its request was closed; after
// that the caller goes on without it.
constexpr auto abandonGrace = std::chrono::seconds(2);

// A transfer on a thread of its own, and the caller's watch over it. WinINet has neither a
// whole-fetch deadline nor the trickle rule: when either runs out, the caller closes the
// request, which cancels a blocking WinINet call. Should the call not come back even then
// (Wine does not cancel a TLS handshake), the caller returns without it, with the bytes
// that arrived; the thread ends on its own later, and its end is not looked at.
class Transfer {
public:
    explicit Transfer(const FetchTimeouts& timeouts) : page_(timeouts) {}

    // On the transfer's thread: the request the caller may close from now on; false once
    // the caller has cut the transfer.
    bool watch(InternetHandle& request) {
        const std::lock_guard lock(mutex_);
        if (cut_) {
            return false;
        }
        watched_ = &request;
        return true;
    }
    // On the transfer's thread: a blocking call starts that must see a byte within
    // `seconds` (zero: the call is over). WinINet keeps its own receive time-out; this
    // bounds the calls it does not keep it in (under Wine, a TLS handshake).
    void waiting(long seconds) {
        const std::lock_guard lock(mutex_);
        waitEnd_ =
            seconds > 0
                ? std::optional(FetchClock::now() + std::chrono::seconds(seconds) + deadlineSlack)
                : std::nullopt;
    }
    // Stops the watch: afterwards the request is its owner's to close.
    void unwatch() {
        const std::lock_guard lock(mutex_);
        watched_ = nullptr;
        waitEnd_.reset();
    }
    // The page receiver, used by one thread at a time.
    template <typename Work> auto withPage(Work work) {
        const std::lock_guard lock(mutex_);
        return work(page_);
    }
    // On the transfer's thread, last: how it ended as the thread saw it.
    void finish(FetchEnd end) {
        {
            const std::lock_guard lock(mutex_);
            watched_ = nullptr;
            end_ = end;
            done_ = true;
        }
        finished_.notify_all();
    }

    // On the caller's thread: waits for the transfer, cutting it at `deadline` or when its
    // body starves, and gives the body and how the fetch ended.
    FetchResult supervise(FetchClock::time_point deadline) {
        std::unique_lock lock(mutex_);
        FetchClock::time_point cutAt;
        while (!done_) {
            const auto now = FetchClock::now();
            if (!cut_) {
                if (now >= deadline) {
                    cut(FetchEnd::TotalTimeout);
                    cutAt = now;
                } else if (page_.starved()) {
                    cut(FetchEnd::TrickleCut);
                    cutAt = now;
                } else if (waitEnd_ && now >= *waitEnd_) {
                    cut(FetchEnd::IdleTimeout);
                    cutAt = now;
                }
            } else if (now - cutAt >= abandonGrace) {
                break; // the thread did not come back: go on without it
            }
            finished_.wait_for(lock, supervisionTick);
        }
        FetchEnd end = cut_ ? reason_ : end_;
        if (FetchEnd decided = end; page_.decidedEnd(decided)) {
            end = decided; // the receiver's own end (ceiling, no room) comes first
        }
        return {page_.takeOverBody(), end};
    }

private:
    void cut(FetchEnd reason) {
        cut_ = true;
        reason_ = reason;
        if (watched_ != nullptr) {
            // Taken from its owner, who then holds nothing to close, and closed on a thread
            // of its own: WinINet may hold the close until the call it cancels lets go,
            // and the caller does not wait for that.
            HINTERNET request = watched_->take();
            watched_ = nullptr;
            std::thread([request] { ::InternetCloseHandle(request); }).detach();
        }
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    PageReceiver page_;
    InternetHandle* watched_ = nullptr;
    std::optional<FetchClock::time_point> waitEnd_;
    bool cut_ = false;
    FetchEnd reason_ = FetchEnd::Failed;
    bool done_ = false;
    FetchEnd end_ = FetchEnd::Failed;
};

// Runs `work` (which returns how the transfer ended) on a thread of its own and watches it
// until `deadline`.
template <typename Work>
FetchResult supervised(const FetchTimeouts& timeouts, FetchClock::time_point deadline, Work work) {
    auto transfer = std::make_shared<Transfer>(timeouts);
    std::thread([transfer, work = std::move(work)]() mutable {
        FetchEnd end = FetchEnd::Failed;
        try {
            end = work(*transfer);
        } catch (const std::bad_alloc&) {
            end = FetchEnd::OutOfMemory;
        } catch (...) {
            end = FetchEnd::Failed;
        }
        transfer->finish(end);
    }).detach();
    return transfer->supervise(deadline);
}

// A header of the latest response as text; empty when it has none.
std::string queryHeader(HINTERNET request, DWORD which, const char* name = nullptr) {
    std::string value(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (name != nullptr) {
            // HTTP_QUERY_CUSTOM takes the name in the buffer and gives the value back there.
            std::copy(name, name + std::char_traits<char>::length(name) + 1, value.begin());
        }
        DWORD size = static_cast<DWORD>(value.size());
        DWORD index = 0;
        if (::HttpQueryInfoA(request, which, value.data(), &size, &index) != 0) {
            value.resize(size);
            return value;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        value.resize(static_cast<size_t>(size) + 1);
    }
    return {};
}

// The size of each read, from the response's Content-Length as it stands: leading
// blanks and a sign allowed, the digits up to the first other byte, 0 when there are none.
DWORD readSize(std::string_view contentLength) {
    size_t at = 0;
    while (at < contentLength.size() && (contentLength[at] == ' ' || contentLength[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < contentLength.size() && (contentLength[at] == '+' || contentLength[at] == '-')) {
        negative = contentLength[at] == '-';
        ++at;
    }
    unsigned long long value = 0;
    for (; at < contentLength.size() && contentLength[at] >= '0' && contentLength[at] <= '9';
         ++at) {
        value = std::min<unsigned long long>(value * 10 + (contentLength[at] - '0'), largestRead);
    }
    if (negative || value == 0) {
        return unframedRead;
    }
    return value + 1 <= largestRead ? static_cast<DWORD>(value + 1) : largestRead;
}

// How a WinINet call that failed with `error` ended the fetch, the caller's cut aside.
FetchEnd endOfError(DWORD error, bool headArrived) {
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
        return FetchEnd::IdleTimeout;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
        return FetchEnd::CouldNotConnect;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
        return FetchEnd::TlsFailed;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return FetchEnd::OutOfMemory;
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return headArrived ? FetchEnd::CutShort : FetchEnd::NoAnswer;
    default:
        return headArrived ? FetchEnd::CutShort : FetchEnd::Failed;
    }
}

// The user information of an address with its escapes decoded ("%3A" is a colon inside
// the user name, not the one before the password); an escape that is none stays.
std::string percentDecoded(std::string_view text) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            value |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
    }
    return out;
}

// One connection and its request, opened for `address`.
struct Exchange {
    InternetHandle connection;
    InternetHandle request;
};

// Opens the connection and the GET of `address` with the program's header lines; the
// time-outs are those of `timeouts`, none beyond `deadline`. False when WinINet refused.
bool openExchange(HINTERNET session, const WebAddress& address, const char* headerLines,
                  const FetchTimeouts& timeouts, FetchClock::time_point deadline,
                  Exchange& exchange) {
    std::string host = address.host;
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2); // WinINet takes an IPv6 address bare
    }
    exchange.connection.reset(::InternetConnectA(
        session, host.c_str(), static_cast<INTERNET_PORT>(address.effectivePort()), nullptr,
        nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!exchange.connection) {
        return false;
    }
    const auto left = deadline - FetchClock::now();
    HINTERNET connection = exchange.connection.get();
    setTimeout(connection, INTERNET_OPTION_CONNECT_TIMEOUT,
               milliseconds(std::min<FetchClock::duration>(
                   std::chrono::seconds(timeouts.connectSeconds), left)));
    const DWORD idle = milliseconds(
        std::min<FetchClock::duration>(std::chrono::seconds(timeouts.idleSeconds), left));
    setTimeout(connection, INTERNET_OPTION_RECEIVE_TIMEOUT, idle);
    setTimeout(connection, INTERNET_OPTION_SEND_TIMEOUT, idle);

    // From the origin server every time, into no cache; redirects, cookies and any
    // dialogue are this program's own business or none.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    if (address.scheme == "https") {
        flags |= INTERNET_FLAG_SECURE;
    }
    const std::string target = address.target();
    exchange.request.reset(::HttpOpenRequestA(connection, "GET", target.c_str(), "HTTP/1.0",
                                              nullptr, nullptr, flags, 0));
    if (!exchange.request) {
        return false;
    }
    HINTERNET request = exchange.request.get();
    setTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT,
               milliseconds(std::min<FetchClock::duration>(
                   std::chrono::seconds(timeouts.connectSeconds), left)));
    setTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, idle);
    setTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, idle);
    std::string lines = headerLines;
    if (address.hasUserInfo) {
        // The user name and password of the address go with the first request, as Basic
        // authorisation: WinINet would send them only after a challenge.
        lines += "Authorization: Basic " + base64(percentDecoded(address.userInfo)) + "\r\n";
    }
    return ::HttpAddRequestHeadersA(exchange.request.get(), lines.c_str(),
                                    static_cast<DWORD>(lines.size()),
                                    HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) != 0;
}

// The head lines of the latest response, as they came, each with its line end, the blank
// line last.
std::vector<std::string> headLines(HINTERNET request) {
    const std::string raw = queryHeader(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\n', start);
        const size_t next = end == std::string::npos ? raw.size() : end + 1;
        std::string line = raw.substr(start, next - start);
        if (line.back() != '\n') {
            line += "\r\n";
        }
        start = next;
        if (line == "\r\n" || line == "\n") {
            break;
        }
        lines.push_back(std::move(line));
    }
    lines.emplace_back("\r\n");
    return lines;
}

const std::string pageHeaderLines = std::string(pageAcceptHeader) + "\r\n" + noCacheHeaders[0] +
                                    "\r\n" + noCacheHeaders[1] + "\r\n";

// Whether a failed call ran into the idle time-out: no byte came for that long (the
// error WinINet gives for it differs between systems). While there is no connection yet,
// the connect time-out is the one that counts.
bool idleTimedOut(FetchClock::time_point lastArrival, long seconds) {
    return FetchClock::now() - lastArrival + deadlineSlack >= std::chrono::seconds(seconds);
}

// The page fetch on the transfer's thread: the requests, their redirects and the final
// body. Gives how it ended; the body stays with the transfer's receiver.
FetchEnd transferPage(Transfer& transfer, HINTERNET session, WebAddress current,
                      const FetchTimeouts& timeouts, FetchClock::time_point deadline) {
    std::vector<char> buffer(largestRead);
    for (long redirects = 0;; ++redirects) {
        Exchange exchange;
        if (!openExchange(session, current, pageHeaderLines.c_str(), timeouts, deadline,
                          exchange)) {
            return FetchEnd::Failed;
        }
        if (!transfer.watch(exchange.request)) {
            return FetchEnd::TotalTimeout;
        }
        auto lastArrival = FetchClock::now();
        // Connecting, the TLS handshake and the head: within the connect and the idle
        // time-outs together.
        transfer.waiting(timeouts.connectSeconds + timeouts.idleSeconds);
        const bool sent = ::HttpSendRequestA(exchange.request.get(), nullptr, 0, nullptr, 0) != 0;
        if (!sent) {
            transfer.waiting(0);
            const DWORD error = ::GetLastError();
            transfer.unwatch();
            const long wait = std::min(timeouts.connectSeconds, timeouts.idleSeconds);
            return idleTimedOut(lastArrival, wait) ? FetchEnd::IdleTimeout
                                                   : endOfError(error, false);
        }
        lastArrival = FetchClock::now();
        bool wantsBody = true;
        for (const std::string& line : headLines(exchange.request.get())) {
            wantsBody =
                transfer.withPage([&line](PageReceiver& p) { return p.takeHeadLine(line); });
        }
        const long status = transfer.withPage([](PageReceiver& p) { return p.head().status(); });
        if (status <= 0) {
            // WinINet takes a connection closed before any byte as a response without a
            // status: no HTTP response arrived.
            transfer.unwatch();
            return FetchEnd::NoAnswer;
        }
        const std::string location = queryHeader(exchange.request.get(), HTTP_QUERY_LOCATION);
        // Reading a head of many lines takes WinINet long: the bound holds until it is read.
        transfer.waiting(0);
        if (status >= 300 && status < 400 && !location.empty()) {
            transfer.unwatch();
            if (redirects >= pageMaxRedirects) {
                return FetchEnd::TooManyRedirects;
            }
            const ParsedAddress next = resolveLocation(current, location);
            if (next.verdict != AddressVerdict::Web) {
                return FetchEnd::RedirectRefused;
            }
            current = next.address;
            continue; // the redirect's body is never read
        }
        if (!wantsBody) {
            transfer.unwatch();
            return FetchEnd::Complete;
        }

        const DWORD size = std::min(
            readSize(queryHeader(exchange.request.get(), HTTP_QUERY_CONTENT_LENGTH)), largestRead);
        const auto failed = [&](DWORD error) {
            transfer.unwatch();
            return idleTimedOut(lastArrival, timeouts.idleSeconds) ? FetchEnd::IdleTimeout
                                                                   : endOfError(error, true);
        };
        for (;;) {
            // The receive time-out never reaches past the deadline.
            setTimeout(
                exchange.request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                milliseconds(std::min<FetchClock::duration>(
                    std::chrono::seconds(timeouts.idleSeconds), deadline - FetchClock::now())));
            DWORD available = 0;
            transfer.waiting(timeouts.idleSeconds + 1);
            const bool queried =
                ::InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0) != 0;
            transfer.waiting(0);
            if (!queried) {
                return failed(::GetLastError());
            }
            DWORD got = 0;
            if (available > 0 && ::InternetReadFile(exchange.request.get(), buffer.data(),
                                                    std::min(available, size), &got) == 0) {
                return failed(::GetLastError());
            }
            if (got == 0) {
                transfer.unwatch();
                // Read to the end: a body shorter than its declared length was cut short
                // (WinINet reports such a body as complete).
                return transfer.withPage([](PageReceiver& p) { return p.endAtClose(); });
            }
            lastArrival = FetchClock::now();
            const std::string_view bytes(buffer.data(), got);
            if (!transfer.withPage([bytes](PageReceiver& p) { return p.takeBody(bytes); })) {
                transfer.unwatch();
                return FetchEnd::Complete; // the receiver's own end comes first
            }
        }
    }
}

} // namespace

FetchResult fetchThroughBackend(const Text& address, const FetchTimeouts& timeouts) {
    const ParsedAddress parsed = parseWebAddress(textView(address));
    if (parsed.verdict != AddressVerdict::Web) {
        return {{}, FetchEnd::AddressRefused};
    }
    InternetHandle& session = pageSession();
    if (!session) {
        session.reset(openSession(pageUserAgent));
        if (!session) {
            return {{}, FetchEnd::Failed}; // the next fetch tries again
        }
    }
    const auto deadline = FetchClock::now() + std::chrono::seconds(timeouts.totalSeconds);
    return supervised(
        timeouts, deadline,
        [session = session.get(), start = parsed.address, timeouts, deadline](Transfer& transfer) {
            return transferPage(transfer, session, start, timeouts, deadline);
        });
}

Text canonicalAddress(const Text& address) {
    try {
        const ParsedAddress parsed = parseWebAddress(textView(address));
        return parsed.verdict == AddressVerdict::Web ? parsed.address.canonical() : Text();
    } catch (...) {
        return {};
    }
}

bool responseHeadArrives(const std::string& url, const char* userAgent,
                         const FetchTimeouts& timeouts) {
    try {
        const ParsedAddress parsed = parseWebAddress(url);
        if (parsed.verdict != AddressVerdict::Web) {
            return false;
        }
        // A context of its own, for the probe's user agent is not the page fetch's. It
        // goes with the transfer's thread, which closes it.
        auto session = std::make_shared<InternetHandle>(openSession(userAgent));
        if (!*session) {
            return false;
        }
        const auto deadline = FetchClock::now() + std::chrono::seconds(timeouts.totalSeconds);
        const FetchResult result =
            supervised(timeouts, deadline,
                       [session, address = parsed.address, timeouts, deadline](Transfer& transfer) {
                           Exchange exchange;
                           const std::string headerLines =
                               std::string(noCacheHeaders[0]) + "\r\n" + noCacheHeaders[1] + "\r\n";
                           if (!openExchange(session->get(), address, headerLines.c_str(), timeouts,
                                             deadline, exchange) ||
                               !transfer.watch(exchange.request)) {
                               return FetchEnd::Failed;
                           }
                           // The head of the first final response is the answer (any status;
                           // redirects are not followed); its body is never read.
                           transfer.waiting(timeouts.connectSeconds + timeouts.idleSeconds);
                           const bool sent = ::HttpSendRequestA(exchange.request.get(), nullptr, 0,
                                                                nullptr, 0) != 0;
                           transfer.waiting(0);
                           transfer.unwatch();
                           if (!sent) {
                               return FetchEnd::NoAnswer;
                           }
                           DWORD status = 0;
                           DWORD size = sizeof status;
                           DWORD index = 0;
                           const bool answered =
                               ::HttpQueryInfoA(exchange.request.get(),
                                                HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                                &status, &size, &index) != 0 &&
                               status > 0;
                           return answered ? FetchEnd::Complete : FetchEnd::NoAnswer;
                       });
        return result.end == FetchEnd::Complete;
    } catch (...) {
        return false;
    }
}

void closeFetchContext() {
    pageSession().reset();
}
