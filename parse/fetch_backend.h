#pragma once
// What each HTTP back-end (fetch_curl.cpp, fetch_wininet.cpp) gives fetch.cpp beneath the
// page fetch's interface.

#include "parse/fetch.h"

// The page fetch itself, as fetchPage describes it, except that it may throw:
// fetchPage turns an exception into how the fetch ended.
FetchResult fetchThroughBackend(const Text& address, const FetchTimeouts& timeouts);
