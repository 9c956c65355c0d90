#include "parse/fetch_body.h"

#include <algorithm>
#include <new>

namespace {

// A body that grows as it arrives grows by at least this much at a time.
constexpr size_t growthStep = 0x2800; // 10240
// Up to this size a body without a usable Content-Length grows as it arrives; moving it
// is cheap.
constexpr size_t smallBody = size_t{1} << 20;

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

} // namespace

PageReceiver::PageReceiver(const FetchTimeouts& timeouts) {
    pace_.prepare(timeouts.trickleSeconds, timeouts.trickleBytes);
}

// The body is read to the connection's close (the back-end ignores Content-Length).
// Should a server keep the connection open anyway, its declared length is the only end
// of the body there is: stop there instead of waiting for the idle time-out.
bool PageReceiver::takeHeadLine(std::string_view line) {
    if (head_.take(line)) {
        // The body of the final response is due from now on; after an interim or
        // redirect head the next head is, and only the overall deadline waits for it.
        if (head_.interim(true)) {
            pace_.stop();
        } else {
            pace_.start(FetchClock::now());
            // A final, persistent, framed response that declares no body at all would
            // otherwise hold the transfer until the idle time-out.
            if (head_.bodyLimit() == 0) {
                whole_ = true;
                return false; // there is no body to wait for
            }
        }
    }
    return true;
}

bool PageReceiver::takeBody(std::string_view bytes) {
    size_t length = bytes.size();
    pace_.add(FetchClock::now(), length);
    const long long limit = head_.bodyLimit();
    if (limit >= 0) {
        const auto wanted = static_cast<size_t>(limit);
        length = std::min(length, wanted - std::min(wanted, body_.size()));
    }
    const bool beyondCeiling = length > pageBodyCeiling - body_.size();
    if (beyondCeiling) {
        length = pageBodyCeiling - body_.size();
    }
    try {
        makeRoom(length);
        body_.append(bytes.data(), length);
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        return false;
    }
    if (beyondCeiling) {
        atCeiling_ = true;
        return false; // ends the transfer as a failed read would, with the bytes before kept
    }
    if (limit >= 0 && body_.size() >= static_cast<size_t>(limit)) {
        whole_ = true;
        return false; // the body is whole
    }
    return true;
}

bool PageReceiver::decidedEnd(FetchEnd& end) const {
    if (outOfMemory_) {
        end = FetchEnd::OutOfMemory;
    } else if (atCeiling_) {
        end = FetchEnd::BodyCeiling;
    } else if (whole_) {
        end = FetchEnd::Complete;
    } else {
        return false;
    }
    return true;
}

FetchEnd PageReceiver::endAtClose() const {
    const long long declared = head_.declaredLength();
    const bool mayHaveBody =
        head_.status() >= 200 && head_.status() != 204 && head_.status() != 304 && !head_.chunked();
    return mayHaveBody && declared >= 0 && body_.size() < static_cast<unsigned long long>(declared)
               ? FetchEnd::CutShort
               : FetchEnd::Complete;
}

// Makes room in the body for `length` more bytes. A block that grows is copied each time
// it moves, and while it is copied both copies are in memory; so a body that is not small
// gets one block that it never outgrows: as large as its declared length or, without one
// (or once it outgrows what it declared), as large as the ceiling. Reserved room is only
// address space until written. A small body, or one whose block is refused, grows as it
// arrives. Throws std::bad_alloc when even that fails.
void PageReceiver::makeRoom(size_t length) {
    Bytes& body = body_;
    if (body.capacity() - body.size() >= length) {
        return;
    }
    const size_t needed = body.size() + length;
    const long long declaredLength = head_.declaredLength();
    const auto declared = static_cast<unsigned long long>(declaredLength);
    const bool fitsDeclared =
        declaredLength >= 0 && declared >= needed && declared <= pageBodyCeiling;
    if (fitsDeclared || needed > smallBody) {
        try {
            body.reserve(fitsDeclared ? static_cast<size_t>(declared) : pageBodyCeiling);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    body.reserve(std::min(pageBodyCeiling, grownCapacity(body, length)));
}
