#pragma once
// The program's one set-up of libcurl: the client context of the run (libcurl's global
// state and a shared name cache), the time-outs, and a transfer handle that carries the
// client's defaults. The page fetch and the start-up probe both transfer through it.

#include <curl/curl.h>

#include <memory>
#include <vector>

// The client's time-outs. Only code may change them (tests lower them to exercise
// stalled servers). A transfer that runs into one ends with the bytes received before.
struct FetchTimeouts {
    long connectSeconds = 60;
    long idleSeconds = 60;   // give up when no byte arrives for this long
    long totalSeconds = 120; // the whole transfer: connecting, every redirect, the body
    // Once the head of the final response has arrived, any stretch of `trickleSeconds`
    // must bring at least `trickleBytes` of body, or the page fetch cuts the transfer: a
    // few bytes now and then do not keep a transfer alive.
    long trickleSeconds = 30;
    long trickleBytes = 1024;
};
void setFetchTimeouts(const FetchTimeouts& timeouts);
const FetchTimeouts& fetchTimeouts();

// Closes the client context that the first transfer opened (at exit). Safe to call
// when none is open; the next transfer opens a new one.
void closeFetchContext();

// What one transfer asks beyond the client's defaults. The defaults: http and https
// only (redirects too), the proxy from the environment, certificates verified, a new
// connection that is closed after the transfer, no signals, the time-outs above (idle
// and total), and the header lines given here, which curl completes with Host.
struct TransferSettings {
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

// A parsed address, released with its owner.
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
