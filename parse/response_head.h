#pragma once
// What the response heads of one transfer say about the body that follows them, read
// line by line as they arrive.
//
// The page fetch reads every body to the connection's close: curl refuses a response
// whose Content-Length is not a number, yet such a body must arrive whole, and a
// declared length must not cut a body that goes on. Only where the server keeps the
// connection open after the body (an HTTP/1.1 reply without "Connection: close", or one
// that asks for keep-alive, a proxy's too) is the declared length the end of the body,
// for nothing else ends it there.

#include <string_view>

// The length a Content-Length value declares: digits only, around blanks, at most 18 of
// them; -1 for anything else (empty, a sign, junk, a list of lengths).
long long declaredContentLength(std::string_view value);

class ResponseHead {
public:
    // Takes one line of a head as it arrived, its line end included. A status line
    // begins a new head and forgets the one before (interim and redirect heads come
    // before the final one). True for the blank line that ends a head.
    bool take(std::string_view line);

    bool ended() const { return ended_; } // the blank line after the head arrived
    long status() const { return status_; }
    // Another head follows this one: an interim (1xx) head, or a redirect with a
    // Location when redirects are followed.
    bool interim(bool followingRedirects) const;
    // The length the head declares (the last Content-Length that came), or -1.
    long long declaredLength() const { return declaredLength_; }
    bool chunked() const { return chunked_; }
    // Where the body ends while the connection stays open: the declared length of a
    // persistent, unchunked response; -1 when the body ends at the close.
    long long bodyLimit() const;

private:
    bool ended_ = false;
    long status_ = 0;
    long long declaredLength_ = -1;
    bool persistent_ = false;
    bool chunked_ = false;
    bool location_ = false;
};
