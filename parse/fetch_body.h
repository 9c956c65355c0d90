#pragma once
// What every HTTP back-end does with a page's response as it arrives: the heads read line
// by line, the body kept in one block as large as it will need, the trickle rule's pace,
// and how a transfer read to the connection's close ended. Portable: no back-end type.

#include "parse/fetch.h"
#include "parse/response_head.h"
#include "parse/text.h"

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

using FetchClock = std::chrono::steady_clock;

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
    void start(FetchClock::time_point now) {
        std::fill(perSecond_.begin(), perSecond_.end(), size_t{0});
        start_ = now;
        second_ = 0;
        running_ = true;
    }
    // Waiting for another head: nothing is due.
    void stop() { running_ = false; }
    void add(FetchClock::time_point now, size_t bytes) {
        if (running_) {
            advance(now);
            perSecond_[static_cast<size_t>(second_) % perSecond_.size()] += bytes;
        }
    }
    // True once the body has been due for a whole window and the last window brought
    // fewer than the least bytes.
    bool starved(FetchClock::time_point now) {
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
    void advance(FetchClock::time_point now) {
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
    FetchClock::time_point start_;
    long long second_ = 0;
    bool running_ = false;
};

// What one transfer gathers. The head describes the latest response head that arrived
// (interim and redirect heads come first and are replaced).
class PageReceiver {
public:
    // Takes its room before the transfer (may throw std::bad_alloc there, never later).
    explicit PageReceiver(const FetchTimeouts& timeouts);

    // Takes one head line as it arrived, its line end included (a chunked body's trailer
    // lines may come too, after the head). False when the transfer ends here: a final,
    // persistent, framed response that declares no body at all.
    bool takeHeadLine(std::string_view line);

    // Takes body bytes as they arrived. False when the transfer ends here: the body is
    // whole (its declared end on a connection kept open), it reached the ceiling (the
    // bytes before it kept), or there was no room for it.
    bool takeBody(std::string_view bytes);

    // True once the body has been due for a whole trickle window and the last window
    // brought fewer than the least bytes.
    bool starved() { return pace_.starved(FetchClock::now()); }

    // How the fetch ended when the back-end read to the connection's close without an error
    // of its own: a body shorter than the length its head declared was cut short.
    FetchEnd endAtClose() const;
    // The end this receiver itself decided (whole, ceiling, out of memory), if any.
    bool decidedEnd(FetchEnd& end) const;

    const ResponseHead& head() const { return head_; }
    // The body, taken over by the caller; nothing when there was no room for it.
    Bytes takeOverBody() { return outOfMemory_ ? Bytes() : std::move(body_); }

private:
    void makeRoom(size_t length);

    Bytes body_;
    ResponseHead head_;
    BodyPace pace_;            // of the final response's body, for the trickle rule
    bool whole_ = false;       // the transfer was ended here: the body is whole
    bool atCeiling_ = false;   // the transfer was ended here: the body reached the ceiling
    bool outOfMemory_ = false; // the transfer was ended here: no room for the body
};
