#pragma once
// Small network helpers shared by the tests: the proxy settings of the environment, which
// the HTTP client reads. No toolkit.

#include <cstdlib>
#include <string>

// The socket headers stay here for the tests that open client sockets of their own.
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// RefusingPort (a port on 127.0.0.1 that refuses connections) lives with the loopback
// server, the one place that opens sockets.
#include "support/loopback_server.h"

// Sets the environment variable `name` to `value` (empty is a value too).
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Removes the environment variable `name`.
inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, ""); // an empty value removes it there
#else
    ::unsetenv(name);
#endif
}

// Removes every proxy setting the HTTP client reads from the environment.
inline void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        unsetEnvironment(name);
    }
}

// No proxy settings in the environment while the value lives, and none after it.
struct ProxyEnvironmentCleared {
    ProxyEnvironmentCleared() { clearProxyEnvironment(); }
    ~ProxyEnvironmentCleared() { clearProxyEnvironment(); }
    ProxyEnvironmentCleared(const ProxyEnvironmentCleared&) = delete;
    ProxyEnvironmentCleared& operator=(const ProxyEnvironmentCleared&) = delete;
};
