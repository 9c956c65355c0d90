// The start-up probe against a loopback server: any response head counts, the request it
// sends, the body it never reads, what counts as unreachable, its time-outs, the
// environment's proxy, and a proxy setting as a network connection.

#include "app/probe.h"
#include "parse/fetch.h"
#include "support/core_test.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"
#include "support/system_proxy.h"

#include <chrono>
#include <string>

namespace {

using End = ScriptedReply::End;
using namespace std::chrono_literals;

// Every case starts and ends without a proxy in the environment, and leaves the client
// context closed.
struct ProbeCase {
    ProxyEnvironmentCleared environment;
    SystemProxy system; // none, and put back as it was after the case
    ~ProbeCase() { closeFetchContext(); }
};

// The first step of the probe needs a network connection that is up; the machine
// may have none but loopback. A configured proxy counts as one, and its bypass for
// loopback (no_proxy=* on Linux) still sends every request straight to its server.
void networkUpAndDirect(ProbeCase& probeCase, const RefusingPort& unusedProxy) {
    probeCase.system.set(unusedProxy.origin(), true);
}

} // namespace

TEST_CASE("a response head of any status is reachable") {
    struct Row {
        const char* name;
        std::string reply;
    };
    const Row rows[] = {
        {"200", httpResponse(200, "ok")},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"404", httpResponse(404, "not found")},
        {"500", httpResponse(500, "server error")},
        {"redirect, not followed", httpResponse(302, "", "Location: /elsewhere\r\n")},
        {"interim head first", "HTTP/1.1 100 Continue\r\n\r\n" + httpResponse(503, "busy")},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            ProbeCase probeCase;
            RefusingPort unusedProxy;
            networkUpAndDirect(probeCase, unusedProxy);
            LoopbackServer server;
            server.setReply({row.reply, End::Close});

            CHECK(probeAddress(server.origin() + "/connecttest.txt") == 1);
            CHECK(server.requests().size() == 1);
        }
    }
}

TEST_CASE("the probe sends a GET with its own user agent and the no-cache lines") {
    ProbeCase probeCase;
    RefusingPort unusedProxy;
    networkUpAndDirect(probeCase, unusedProxy);
    LoopbackServer server;
    server.setReply({httpResponse(204, ""), End::Close});

    CHECK(probeAddress(server.origin() + "/connecttest.txt") == 1);

    const auto requests = server.requests();
    REQUIRE(requests.size() == 1);
    const RecordedRequest& request = requests.front();
    CHECK(request.method == "GET");
    CHECK(request.target == "/connecttest.txt");
    CHECK(request.header("User-Agent") == "test");
    CHECK(request.header("Pragma") == "no-cache");
    CHECK(request.header("Cache-Control") == "no-cache");
    CHECK(request.header("Host") == "127.0.0.1:" + std::to_string(server.port()));
    CHECK_FALSE(request.hasHeader("Referer"));
    CHECK_FALSE(request.hasHeader("Cookie"));
}

TEST_CASE("the probe never reads the body") {
    ProbeCase probeCase;
    // The head arrives, the body never does: waiting for it would end in the idle
    // time-out and a failure, so a 1 shows the probe stopped at the head.
    RefusingPort unusedProxy;
    networkUpAndDirect(probeCase, unusedProxy);
    LoopbackServer server;
    server.setReply({"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n", End::Stall});

    CHECK(probeAddress(server.origin() + "/") == 1);
    CHECK(server.requests().size() == 1);
}

TEST_CASE("an address without an HTTP answer is unreachable") {
    struct Row {
        const char* name;
        std::string reply;
        End end;
        bool refused;    // the address is a port that refuses connections
        std::string url; // else this address, or when empty the server's
    };
    const Row rows[] = {
        {"refused", "", End::Close, true, ""},
        {"name does not resolve", "", End::Close, false, "http://connectivity.morvane.invalid/"},
        {"closed without a reply", "", End::Close, false, ""},
        {"reset without a reply", "", End::Reset, false, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", End::Close, false, ""},
        {"not a web scheme", "", End::Close, false, "file:///etc/hostname"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            ProbeCase probeCase;
            RefusingPort unusedProxy;
            networkUpAndDirect(probeCase, unusedProxy);
            LoopbackServer server;
            server.setReply({row.reply, row.end});
            RefusingPort refusing;

            std::string address = row.url;
            if (address.empty()) {
                address = row.refused ? refusing.origin() + "/" : server.origin() + "/";
            }
#ifdef _WIN32
            // WinINet reads a reply without a status line as an answer (HTTP/0.9).
            const int expected = std::string(row.name) == "not HTTP" ? 1 : 0;
#else
            const int expected = 0;
#endif
            CHECK(probeAddress(address) == expected);
        }
    }
}

TEST_CASE("the probe's request ends within the time-outs it is given") {
    struct Row {
        const char* name;
        long idleSeconds;
        long totalSeconds;
        std::string head;    // sent at once
        std::string dripped; // then a byte every 300 ms
    };
    // The defaults would wait a minute and more; the lowered time-outs end it in seconds.
    const Row rows[] = {
        {"silent server, idle time-out", 1, 120, "", ""},
        {"a head that never ends, deadline", 30, 2,
         "HTTP/1.0 200 OK\r\nX-Slow: ", std::string(1000, 'a')},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            ProbeCase probeCase;
            RefusingPort unusedProxy;
            networkUpAndDirect(probeCase, unusedProxy);
            const FetchTimeouts timeouts{.connectSeconds = 5,
                                         .idleSeconds = row.idleSeconds,
                                         .totalSeconds = row.totalSeconds};
            LoopbackServer server;
            ScriptedReply reply;
            reply.bytes = row.head;
            reply.dripped = row.dripped;
            reply.dripInterval = 300ms;
            reply.end = End::Stall;
            server.setReply(reply);

            // The probe's own request, as probeAddress makes it, under lowered time-outs.
            REQUIRE(networkConnectionUp());
            const auto started = std::chrono::steady_clock::now();
            CHECK_FALSE(
                responseHeadArrives(server.origin() + "/connecttest.txt", "test", timeouts));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

            CHECK(server.requests().size() == 1);
            // Far above the lowered time-out, far below the default one.
            CHECK(seconds < 20);
        }
    }
}

TEST_CASE("the probe goes through the system's proxy") {
    ProbeCase probeCase;
    LoopbackServer proxy;
    proxy.setReply({httpResponse(204, ""), End::Close});
    probeCase.system.set(proxy.origin());

    CHECK(probeConnection() == 1);

    const auto requests = proxy.requests();
    REQUIRE(requests.size() == 1);
    const RecordedRequest& request = requests.front();
    CHECK(request.method == "GET");
    CHECK(request.target == proxiedTarget(probeUrl));
    CHECK(request.header("Host") == "www.msftconnecttest.com");
    CHECK(request.header("User-Agent") == "test");
    CHECK(request.header("Pragma") == "no-cache");
}

TEST_CASE("a proxy in the environment makes the network count as up") {
#ifdef _WIN32
    MORVANE_SKIP("the environment names no proxy on this system (test_system_windows: the "
                 "Internet Settings)");
#else
    for (const char* variable : {"http_proxy", "all_proxy"}) {
        SUBCASE(variable) {
            ProbeCase probeCase;
            setEnvironment(variable, "http://127.0.0.1:3128");
            CHECK(networkConnectionUp());
            // An empty value configures nothing; whether the machine has an interface up
            // decides then, which this test does not assume either way.
            setEnvironment(variable, "");
            const bool withEmpty = networkConnectionUp();
            unsetEnvironment(variable);
            CHECK(withEmpty == networkConnectionUp());
        }
    }
#endif
}
