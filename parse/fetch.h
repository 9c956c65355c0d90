#pragma once
// Synchronous HTTP GET of a page, as the address box's click fetches it.

#include "parse/http_client.h"
#include "parse/text.h"

// User agent that every page fetch sends.
inline constexpr const char* pageUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The header lines of a page request beside the user agent. "Proxy-Connection:" with no
// value stops curl from asking a proxy to keep the connection alive: with HTTP/1.0 every
// hop then closes after the body.
inline constexpr const char* pageRequestHeaders[] = {
    "Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache", "Proxy-Connection:"};

// How many redirects a page fetch follows.
inline constexpr long pageMaxRedirects = 10;

// The request a page fetch sends: the user agent, the header lines above, HTTP/1.0 and the
// redirect bound. The caller adds the address, how the body is framed and the callbacks.
TransferSettings pageRequestSettings();

// How a fetch ended.
enum class FetchEnd {
    Complete,         // the final response arrived whole (whatever its status)
    CutShort,         // the body ended early: a close before its length, a reset, bad chunks
    NoAnswer,         // the connection ended without an HTTP response head curl would take
    IdleTimeout,      // no byte for the idle time-out, or no connection in the connect one
    TotalTimeout,     // the whole fetch ran into its deadline
    TrickleCut,       // the body came too slowly (the trickle rule)
    BodyCeiling,      // the body reached the most one fetch holds, and was cut there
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

// Fetches `address` with an HTTP/1.0 GET and returns the body of the final response,
// whatever its status; zero bytes included, and how the fetch ended. The body is empty on
// a failure before it; a body cut short keeps the bytes received before. Never throws,
// shows nothing, logs nothing. A fetch holds at most 1 GiB of body: a longer one is cut
// there, its first 1 GiB kept, and ends within the time-outs (see setFetchTimeouts)
// whatever the server does.
FetchResult fetchPage(const Text& address);

// The canonical form of `address` that a fetch requests: the text up to its first zero
// byte, trailing white space removed, dot segments resolved, inner blanks as %20,
// nothing decoded. Empty when a fetch would send nothing (an address that cannot be
// parsed, or a scheme other than http and https).
Text canonicalAddress(const Text& address);
