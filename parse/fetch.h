#pragma once
// Synchronous HTTP GET of a page, as the address box's click fetches it, and the start-up
// probe's look at an address. One interface, one back-end per system: libcurl on Linux
// (fetch_curl.cpp), WinINet on Windows (fetch_wininet.cpp); no back-end type shows here.

#include "parse/text.h"

#include <string>

// User agent that every page fetch sends.
inline constexpr const char* pageUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The header lines that ask every cache on the way to pass the request on to the origin
// server: sent by the page fetch and by the probe.
inline constexpr const char* noCacheHeaders[] = {"Pragma: no-cache", "Cache-Control: no-cache"};

// The header lines of a page request beside the user agent and the no-cache lines.
inline constexpr const char* pageAcceptHeader = "Accept: */*";

// How many redirects a page fetch follows.
inline constexpr long pageMaxRedirects = 10;

// The most body one fetch holds: a longer one is cut there, its first 1 GiB kept.
inline constexpr size_t pageBodyCeiling = size_t{1} << 30;

// The client's time-outs. A transfer that runs into one ends with the bytes received
// before. The defaults are what a desktop HTTP client waits; tests lower them to exercise
// stalled servers.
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

// How a fetch ended.
enum class FetchEnd {
    Complete,         // the final response arrived whole (whatever its status)
    CutShort,         // the body ended early: a close before its length, a reset, bad chunks
    NoAnswer,         // the connection ended without an HTTP response head the client took
    IdleTimeout,      // no byte for the idle time-out, or no connection in the connect one
    TotalTimeout,     // the whole fetch ran into its deadline
    TrickleCut,       // the body came too slowly (the trickle rule)
    BodyCeiling,      // the body reached pageBodyCeiling, and was cut there
    OutOfMemory,      // no room for the body: nothing is kept
    AddressRefused,   // not an http or https address: nothing was sent
    CouldNotConnect,  // the name did not resolve, or no connection could be made
    TooManyRedirects, // the redirects went on beyond the bound
    RedirectRefused,  // a redirect to a scheme other than http and https
    TlsFailed,        // the TLS handshake or the server's certificate failed
    Failed            // anything else
};

// The name of an end, as the enumerator is spelled.
const char* fetchEndName(FetchEnd end);

struct FetchResult {
    Bytes body;
    FetchEnd end = FetchEnd::Failed;
};

// Fetches `address` with an HTTP/1.0 GET (the user agent, "Accept: */*", the no-cache
// lines, up to pageMaxRedirects redirects, the system's proxy) and returns the body of the
// final response, whatever its status; zero bytes included, and how the fetch ended. The
// body is empty on a failure before it; a body cut short keeps the bytes received before.
// Never throws, shows nothing, logs nothing. Ends within `timeouts` whatever the server
// does, with at most pageBodyCeiling bytes of body.
FetchResult fetchPage(const Text& address, const FetchTimeouts& timeouts = FetchTimeouts{});

// The canonical form of `address` that a fetch requests: the text up to its first zero
// byte, trailing white space removed, dot segments resolved, inner blanks as %20,
// nothing decoded. Empty when a fetch would send nothing (an address that cannot be
// parsed, or a scheme other than http and https).
Text canonicalAddress(const Text& address);

// A GET of `url` with `userAgent` and the no-cache lines, through the system's proxy,
// that waits only for the head of the first final response: true when one arrives (any
// status; redirects are not followed), false otherwise. The body is never read.
bool responseHeadArrives(const std::string& url, const char* userAgent,
                         const FetchTimeouts& timeouts = FetchTimeouts{});

// Closes what the client keeps open from one transfer to the next (at exit). Safe to call
// when nothing is open; the next transfer opens it anew.
void closeFetchContext();
