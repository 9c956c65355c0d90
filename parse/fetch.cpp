// What every HTTP back-end shares of the page fetch's interface.

#include "parse/fetch.h"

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
