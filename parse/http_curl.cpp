#include "parse/http_curl.h"

#include <utility>

namespace {

// libcurl's global state and a share of the name cache, for the run. Connections are
// never shared: every transfer opens and closes its own.
class ClientContext {
public:
    // Nullptr when libcurl cannot be initialised.
    static std::unique_ptr<ClientContext> open() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return nullptr;
        }
        std::unique_ptr<ClientContext> context(new ClientContext);
        context->share_.reset(curl_share_init());
        if (context->share_ == nullptr || curl_share_setopt(context->share_.get(), CURLSHOPT_SHARE,
                                                            CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
            return nullptr;
        }
        return context;
    }
    ~ClientContext() {
        share_.reset(); // before the global state it belongs to
        curl_global_cleanup();
    }
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    CURLSH* share() const { return share_.get(); }

private:
    ClientContext() = default;

    struct ShareCleanup {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    std::unique_ptr<CURLSH, ShareCleanup> share_;
};

std::unique_ptr<ClientContext> context;

CURLSH* openShare() {
    if (context == nullptr) {
        context = ClientContext::open();
    }
    return context != nullptr ? context->share() : nullptr;
}

} // namespace

void closeFetchContext() {
    context.reset();
}

HttpTransfer::HttpTransfer(const TransferSettings& settings) {
    CURLSH* share = openShare();
    if (share == nullptr) {
        return;
    }
    handle_.reset(curl_easy_init());
    if (handle_ == nullptr) {
        return;
    }
    for (const char* line : settings.headers) {
        curl_slist* grown = curl_slist_append(headers_.get(), line);
        if (grown == nullptr) {
            return;
        }
        (void)headers_.release(); // grown holds it, with the new line
        headers_.reset(grown);
    }

    CURL* h = handle_.get();
    const FetchTimeouts& limits = settings.timeouts;
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_SHARE, share));
    if (settings.address != nullptr) {
        set(curl_easy_setopt(h, CURLOPT_CURLU, settings.address));
    } else {
        set(curl_easy_setopt(h, CURLOPT_URL, settings.url));
    }
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    if (settings.maxRedirects > 0) {
        set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
        set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings.maxRedirects));
    }
    if (settings.http10) {
        set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)));
    }
    if (settings.userAgent != nullptr) {
        set(curl_easy_setopt(h, CURLOPT_USERAGENT, settings.userAgent));
    }
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get()));
    // The proxy comes from the environment (http_proxy, all_proxy, no_proxy) as curl
    // reads it. The proxy user name and password are left unset: set to empty texts,
    // curl would send empty Proxy-Authorization credentials to every proxy.
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    if (settings.ignoreContentLength) {
        set(curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
    }
    if (settings.suppressConnectHeaders) {
        set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    }
    set(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
    set(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds));
    // Idle time-out: below 1 byte/s for idleSeconds (curl averages the speed over a few
    // seconds, so after a burst the wait can run some seconds longer).
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.idleSeconds));
    // One deadline for the whole transfer, redirects included: it runs on the window's
    // thread, and no server may hold the window longer.
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalSeconds * 1000L));
    if (settings.onProgress != nullptr) {
        set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
        set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, settings.onProgress));
        set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, settings.progressData));
    }
    if (settings.bufferSize > 0) {
        set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, settings.bufferSize));
    }
    if (settings.onHeader != nullptr) {
        set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, settings.onHeader));
        set(curl_easy_setopt(h, CURLOPT_HEADERDATA, settings.headerData));
    }
    if (settings.onBody != nullptr) {
        set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, settings.onBody));
        set(curl_easy_setopt(h, CURLOPT_WRITEDATA, settings.bodyData));
    }
    ready_ = ok;
}

CURLcode HttpTransfer::perform() {
    return ready_ ? curl_easy_perform(handle_.get()) : CURLE_FAILED_INIT;
}

long HttpTransfer::responseCode() const {
    long code = 0;
    if (handle_ == nullptr ||
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
        return 0;
    }
    return code;
}
