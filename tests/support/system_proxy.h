#pragma once
// The system's proxy for web addresses, set for the life of a value and put back as it was
// afterwards: the environment's http_proxy on Linux (what libcurl reads), the user's
// Internet Settings on Windows (what WinINet reads). The page fetch's client context is
// closed on every change, so that the next fetch reads the setting anew.

#include "parse/fetch.h"

#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <wininet.h>
#else
#include <cstdlib>
#endif

// The request target a proxy receives for `address` (an http address, written without a
// port): the address itself, but under Wine's WinINet, which writes the server's port into
// every proxy request line, ":80" after the host.
inline std::string proxiedTarget(const std::string& address) {
#ifdef _WIN32
    const size_t hostStart = address.find("://") + 3;
    const size_t hostEnd = address.find_first_of("/?#", hostStart);
    std::string target = address;
    target.insert(hostEnd == std::string::npos ? target.size() : hostEnd, ":80");
    return target;
#else
    return address;
#endif
}

class SystemProxy {
public:
    // No proxy until set.
    SystemProxy() {
#ifdef _WIN32
        savedEnable_ = readDword(L"ProxyEnable");
        savedServer_ = readString(L"ProxyServer");
        savedOverride_ = readString(L"ProxyOverride");
#else
        if (const char* value = std::getenv("http_proxy")) {
            saved_ = value;
        }
        for (const char* name :
             {"https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
#endif
        clear();
    }
    explicit SystemProxy(const std::string& origin) : SystemProxy() {
        set(origin);
    }
    ~SystemProxy() {
#ifdef _WIN32
        writeDword(L"ProxyEnable", savedEnable_.value_or(0));
        if (savedServer_) {
            writeString(L"ProxyServer", *savedServer_);
        } else {
            removeValue(L"ProxyServer");
        }
        if (savedOverride_) {
            writeString(L"ProxyOverride", *savedOverride_);
        } else {
            removeValue(L"ProxyOverride");
        }
#else
        ::unsetenv("no_proxy");
        if (saved_) {
            ::setenv("http_proxy", saved_->c_str(), 1);
        } else {
            ::unsetenv("http_proxy");
        }
#endif
        changed();
    }
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

    // The proxy at `origin` ("http://127.0.0.1:PORT") from now on; with `loopbackDirect`,
    // requests to the loopback addresses bypass it (the proxy is configured, and unused).
    void set(const std::string& origin, bool loopbackDirect = false) {
#ifdef _WIN32
        // The Internet Settings name the proxy as host:port.
        const std::string prefix = "http://";
        const std::string server =
            origin.starts_with(prefix) ? origin.substr(prefix.size()) : origin;
        writeString(L"ProxyServer", std::wstring(server.begin(), server.end()));
        if (loopbackDirect) {
            writeString(L"ProxyOverride", L"127.0.0.1;localhost;[::1]");
        } else {
            removeValue(L"ProxyOverride");
        }
        writeDword(L"ProxyEnable", 1);
#else
        ::setenv("http_proxy", origin.c_str(), 1);
        if (loopbackDirect) {
            ::setenv("no_proxy", "*", 1);
        } else {
            ::unsetenv("no_proxy");
        }
#endif
        changed();
    }
    // No proxy from now on.
    void clear() {
#ifdef _WIN32
        writeDword(L"ProxyEnable", 0);
#else
        ::unsetenv("http_proxy");
#endif
        changed();
    }

private:
    static void changed() {
#ifdef _WIN32
        ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
        ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
#endif
        closeFetchContext();
    }

#ifdef _WIN32
    static constexpr const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    static std::optional<DWORD> readDword(const wchar_t* name) {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value,
                           &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return value;
    }
    static std::optional<std::wstring> readString(const wchar_t* name) {
        wchar_t value[1024];
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(value);
    }
    static void writeDword(const wchar_t* name, DWORD value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value);
    }
    static void writeString(const wchar_t* name, const std::wstring& value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    static void removeValue(const wchar_t* name) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
    }

    std::optional<DWORD> savedEnable_;
    std::optional<std::wstring> savedServer_;
    std::optional<std::wstring> savedOverride_;
#else
    std::optional<std::string> saved_;
#endif
};
