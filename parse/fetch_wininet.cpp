// The page fetch and the start-up probe's request over WinINet, the HTTP back-end on
// Windows. WinINet brings the system's proxy settings and TLS; what it lacks is added
// here: redirects are followed by this file (with its bound, and only to http and https),
// the whole-fetch deadline and the trickle rule are kept by a watchdog that closes the
// request when either runs out, and a body that ends before its declared length is told
// apart from a whole one.

#include "parse/fetch.h"

#include "parse/fetch_body.h"
#include "parse/web_address.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// How often the watchdog looks at the deadline and the body's pace.
constexpr auto watchdogTick = std::chrono::milliseconds(100);

// The read sizes of a page fetch: a body without a usable declared length is read this
// much at a time, a longer one at most `largestRead` at a time.
constexpr DWORD unframedRead = 0x2800; // 10240
constexpr DWORD largestRead = 0x19000; // 102400

// A WinINet handle closed with its owner (unless someone else closed it first). The
// watchdog may take it over from another thread: the value is read and cleared atomically.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET get() const { return handle_.load(); }
    explicit operator bool() const { return get() != nullptr; }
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

// Closes the request it watches when the fetch's deadline passes or, once the body is
// due, the body comes too slowly: WinINet itself has neither bound, and closing a request
// handle is how a blocking call on it is cancelled. Whatever it decided stays readable.
class Watchdog {
public:
    Watchdog(FetchClock::time_point deadline, PageReceiver* page)
        : deadline_(deadline), page_(page), thread_([this] { run(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The request to close from now on; false when the watchdog has already fired.
    bool watch(InternetHandle& request) {
        const std::lock_guard lock(mutex_);
        if (fired_) {
            return false;
        }
        watched_ = &request;
        return true;
    }
    // Stops watching: afterwards the request is its owner's to close.
    void unwatch() {
        const std::lock_guard lock(mutex_);
        watched_ = nullptr;
    }
    // What the page receiver is given goes through here, so that the watchdog never
    // reads the pace while it changes.
    template <typename Work> auto withPage(Work work) {
        const std::lock_guard lock(mutex_);
        return work(*page_);
    }
    // Why the watchdog closed the request, when it did.
    bool fired(FetchEnd& end) const {
        const std::lock_guard lock(mutex_);
        if (fired_) {
            end = reason_;
        }
        return fired_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_ && !fired_) {
            wake_.wait_for(lock, watchdogTick);
            if (stopping_) {
                break;
            }
            if (FetchClock::now() >= deadline_) {
                fire(FetchEnd::TotalTimeout);
            } else if (page_ != nullptr && page_->starved()) {
                fire(FetchEnd::TrickleCut);
            }
        }
    }
    void fire(FetchEnd reason) {
        fired_ = true;
        reason_ = reason;
        if (watched_ != nullptr) {
            // Closed here, once: its owner then holds nothing to close.
            watched_->reset();
            watched_ = nullptr;
        }
    }

    const FetchClock::time_point deadline_;
    PageReceiver* const page_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    InternetHandle* watched_ = nullptr;
    bool stopping_ = false;
    bool fired_ = false;
    FetchEnd reason_ = FetchEnd::Failed;
    std::thread thread_; // last: it starts once everything above is set
};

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

// How a WinINet call that failed with `error` ended the fetch, the watchdog aside.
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
    std::string user;
    std::string password;
    const size_t colon = address.userInfo.find(':');
    if (address.hasUserInfo) {
        user = address.userInfo.substr(0, colon);
        password = colon == std::string::npos ? std::string() : address.userInfo.substr(colon + 1);
    }
    exchange.connection.reset(::InternetConnectA(
        session, host.c_str(), static_cast<INTERNET_PORT>(address.effectivePort()),
        user.empty() ? nullptr : user.c_str(), password.empty() ? nullptr : password.c_str(),
        INTERNET_SERVICE_HTTP, 0, 0));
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
    return ::HttpAddRequestHeadersA(exchange.request.get(), headerLines, static_cast<DWORD>(-1),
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

FetchResult fetch(const Text& address, const FetchTimeouts& timeouts) {
    const ParsedAddress parsed = parseWebAddress(textView(address));
    if (parsed.verdict != AddressVerdict::Web) {
        return {{}, FetchEnd::AddressRefused};
    }
    PageReceiver page(timeouts);
    InternetHandle& session = pageSession();
    if (!session) {
        session.reset(openSession(pageUserAgent));
        if (!session) {
            return {{}, FetchEnd::Failed}; // the next fetch tries again
        }
    }
    std::vector<char> buffer(largestRead);
    const auto deadline = FetchClock::now() + std::chrono::seconds(timeouts.totalSeconds);
    Watchdog watchdog(deadline, &page);
    // The end of the fetch, the watchdog's reason first: a call it cut short fails with
    // whatever WinINet says of a closed handle.
    const auto ended = [&watchdog, &page](FetchEnd otherwise) -> FetchResult {
        FetchEnd end = otherwise;
        watchdog.fired(end);
        FetchEnd decided = end;
        if (watchdog.withPage([&decided](PageReceiver& p) { return p.decidedEnd(decided); })) {
            end = decided;
        }
        return {page.takeOverBody(), end};
    };

    WebAddress current = parsed.address;
    for (long redirects = 0;; ++redirects) {
        Exchange exchange;
        if (!openExchange(session.get(), current, pageHeaderLines.c_str(), timeouts, deadline,
                          exchange)) {
            return ended(FetchEnd::Failed);
        }
        if (!watchdog.watch(exchange.request)) {
            return ended(FetchEnd::TotalTimeout);
        }
        if (::HttpSendRequestA(exchange.request.get(), nullptr, 0, nullptr, 0) == 0) {
            const DWORD error = ::GetLastError();
            watchdog.unwatch();
            return ended(endOfError(error, false));
        }
        bool wantsBody = true;
        for (const std::string& line : headLines(exchange.request.get())) {
            wantsBody =
                watchdog.withPage([&line](PageReceiver& p) { return p.takeHeadLine(line); });
        }
        const long status = watchdog.withPage([](PageReceiver& p) { return p.head().status(); });
        const std::string location = queryHeader(exchange.request.get(), HTTP_QUERY_LOCATION);
        if (status >= 300 && status < 400 && !location.empty()) {
            watchdog.unwatch();
            if (redirects >= pageMaxRedirects) {
                return ended(FetchEnd::TooManyRedirects);
            }
            const ParsedAddress next = resolveLocation(current, location);
            if (next.verdict != AddressVerdict::Web) {
                return ended(FetchEnd::RedirectRefused);
            }
            current = next.address;
            continue; // the redirect's body is never read
        }
        if (!wantsBody) {
            watchdog.unwatch();
            return ended(FetchEnd::Complete);
        }

        const DWORD size = std::min(
            readSize(queryHeader(exchange.request.get(), HTTP_QUERY_CONTENT_LENGTH)), largestRead);
        for (;;) {
            // The receive time-out never reaches past the deadline.
            setTimeout(
                exchange.request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                milliseconds(std::min<FetchClock::duration>(
                    std::chrono::seconds(timeouts.idleSeconds), deadline - FetchClock::now())));
            DWORD available = 0;
            if (::InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0) == 0) {
                const DWORD error = ::GetLastError();
                watchdog.unwatch();
                return ended(endOfError(error, true));
            }
            if (available == 0) {
                watchdog.unwatch();
                return ended(watchdog.withPage([](PageReceiver& p) { return p.endAtClose(); }));
            }
            DWORD got = 0;
            if (::InternetReadFile(exchange.request.get(), buffer.data(), std::min(available, size),
                                   &got) == 0) {
                const DWORD error = ::GetLastError();
                watchdog.unwatch();
                return ended(endOfError(error, true));
            }
            if (got == 0) {
                watchdog.unwatch();
                return ended(watchdog.withPage([](PageReceiver& p) { return p.endAtClose(); }));
            }
            const std::string_view bytes(buffer.data(), got);
            const bool more =
                watchdog.withPage([bytes](PageReceiver& p) { return p.takeBody(bytes); });
            if (!more) {
                watchdog.unwatch();
                return ended(FetchEnd::Complete); // the receiver's own end comes first
            }
        }
    }
}

} // namespace

Text canonicalAddress(const Text& address) {
    try {
        const ParsedAddress parsed = parseWebAddress(textView(address));
        return parsed.verdict == AddressVerdict::Web ? parsed.address.canonical() : Text();
    } catch (...) {
        return {};
    }
}

FetchResult fetchPage(const Text& address, const FetchTimeouts& timeouts) {
    try {
        return fetch(address, timeouts);
    } catch (const std::bad_alloc&) {
        return {{}, FetchEnd::OutOfMemory};
    } catch (...) {
        return {{}, FetchEnd::Failed};
    }
}

bool responseHeadArrives(const std::string& url, const char* userAgent,
                         const FetchTimeouts& timeouts) {
    try {
        const ParsedAddress parsed = parseWebAddress(url);
        if (parsed.verdict != AddressVerdict::Web) {
            return false;
        }
        // A context of its own: the probe's user agent is not the page fetch's.
        InternetHandle session(openSession(userAgent));
        if (!session) {
            return false;
        }
        const auto deadline = FetchClock::now() + std::chrono::seconds(timeouts.totalSeconds);
        Watchdog watchdog(deadline, nullptr);
        Exchange exchange;
        const std::string headerLines =
            std::string(noCacheHeaders[0]) + "\r\n" + noCacheHeaders[1] + "\r\n";
        if (!openExchange(session.get(), parsed.address, headerLines.c_str(), timeouts, deadline,
                          exchange) ||
            !watchdog.watch(exchange.request)) {
            return false;
        }
        // The head of the first final response is the answer; its body is never read.
        const bool sent = ::HttpSendRequestA(exchange.request.get(), nullptr, 0, nullptr, 0) != 0;
        watchdog.unwatch();
        FetchEnd cut = FetchEnd::Failed;
        return sent && !watchdog.fired(cut);
    } catch (...) {
        return false;
    }
}

void closeFetchContext() {
    pageSession().reset();
}
