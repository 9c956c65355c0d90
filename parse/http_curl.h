#pragma once
// The program's one set-up of libcurl, the HTTP back-end on Linux: the client context of
// the run (libcurl's global state and a shared name cache) and a transfer handle that
// carries the client's defaults. The page fetch and the start-up probe both transfer
// through it; nothing outside the back-end includes this header.

#include "parse/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

// What one transfer asks beyond the client's defaults. The defaults: http and https
// only (redirects too), the proxy from the environment, certificates verified, a new
// connection that is closed after the transfer, no signals, and the header lines given
// here, which curl completes with Host.
struct TransferSettings {
    FetchTimeouts timeouts{};  // connect, idle and total apply to the transfer
    CURLU* address = nullptr;  // the address, parsed...
    const char* url = nullptr; // ...or as text, when `address` is not given
    const char* userAgent = nullptr;
    std::vector<const char*> headers{};
    bool http10 = false;   // HTTP/1.0 requests, else curl's default
    long maxRedirects = 0; // redirects followed; 0 follows none
    // Reads every body to the connection's close, whatever Content-Length says.
    bool ignoreContentLength = false;
    bool suppressConnectHeaders = false; // a proxy tunnel's head never reaches onHeader
    long bufferSize = 0;                 // the most one write hands over; 0 for curl's own
    curl_write_callback onHeader = nullptr;
    void* headerData = nullptr;
    curl_write_callback onBody = nullptr;
    void* bodyData = nullptr;
    curl_xferinfo_callback onProgress = nullptr; // at least once a second while it runs
    void* progressData = nullptr;
};

// One transfer: a libcurl easy handle and its header list, released together.
class HttpTransfer {
public:
    // A handle set up as asked; empty (ready() false) when the client context, the
    // handle or any option could not be had.
    explicit HttpTransfer(const TransferSettings& settings);

    bool ready() const { return ready_; }
    CURLcode perform();
    long responseCode() const; // of the latest response head; 0 before any

private:
    struct EasyCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct ListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<CURL, EasyCleanup> handle_;
    std::unique_ptr<curl_slist, ListCleanup> headers_;
    bool ready_ = false;
};

// "Proxy-Connection:" with no value stops curl from asking a proxy to keep the connection
// alive: with HTTP/1.0 every hop then closes after the body.
inline constexpr const char* proxyConnectionHeader = "Proxy-Connection:";

// The request a page fetch sends over curl: the user agent, "Accept: */*", the no-cache
// lines, proxyConnectionHeader, HTTP/1.0, the redirect bound and `timeouts`. The caller adds
// the address, how the body is framed and the callbacks.
TransferSettings pageRequestSettings(const FetchTimeouts& timeouts = FetchTimeouts{});

// A parsed address, released with its owner.
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
