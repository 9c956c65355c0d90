#pragma once
// Small network helpers shared by the tests.

#include <QtGlobal>

// The socket headers stay here for the tests that open client sockets of their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// RefusingPort (a port on 127.0.0.1 that refuses connections) lives with the loopback
// server, the one place that opens sockets.
#include "support/loopback_server.h"

// Removes every proxy setting the HTTP client reads from the environment.
inline void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        qunsetenv(name);
    }
}
