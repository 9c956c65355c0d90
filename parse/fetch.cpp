// What every HTTP back-end shares of the page fetch's interface.

#include "parse/fetch.h"

#include "parse/fetch_backend.h"

#include <new>

FetchResult fetchPage(const Text& address, const FetchTimeouts& timeouts) {
    try {
        return fetchThroughBackend(address, timeouts);
    } catch (const std::bad_alloc&) {
        return {{}, FetchEnd::OutOfMemory};
    } catch (...) {
        return {{}, FetchEnd::Failed};
    }
}

const char* fetchEndName(FetchEnd end) {
    switch (end) {
    case FetchEnd::Complete:
        return "Complete";
    case FetchEnd::CutShort:
        return "CutShort";
    case FetchEnd::NoAnswer:
        return "NoAnswer";
    case FetchEnd::IdleTimeout:
        return "IdleTimeout";
    case FetchEnd::TotalTimeout:
        return "TotalTimeout";
    case FetchEnd::TrickleCut:
        return "TrickleCut";
    case FetchEnd::BodyCeiling:
        return "BodyCeiling";
    case FetchEnd::OutOfMemory:
        return "OutOfMemory";
    case FetchEnd::AddressRefused:
        return "AddressRefused";
    case FetchEnd::CouldNotConnect:
        return "CouldNotConnect";
    case FetchEnd::TooManyRedirects:
        return "TooManyRedirects";
    case FetchEnd::RedirectRefused:
        return "RedirectRefused";
    case FetchEnd::TlsFailed:
        return "TlsFailed";
    case FetchEnd::Failed:
        return "Failed";
    }
    return "Failed";
}
