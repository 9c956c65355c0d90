// The loopback server itself, where the other tests do not reach: it stops while a peer
// holds a connection without reading, drops a peer that never finishes its head, ends
// an endless body when the peer leaves, bounds request heads, and takes a given port.

#include "support/core_test.h"
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A plain TCP client of 127.0.0.1:port, to send partial heads and to stop reading.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to 127.0.0.1");
        }
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // What arrives until the server closes (`closed` set) or `limit` bytes have come or
    // `wait` passes without a byte.
    std::string receive(bool& closed, size_t limit = SIZE_MAX,
                        std::chrono::milliseconds wait = 10s) {
        std::string got;
        closed = false;
        char buffer[65536];
        while (got.size() < limit) {
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(wait.count())) <= 0) {
                break;
            }
            const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, limit - got.size()), 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int fd_ = -1;
};

const std::string getHead = "GET /page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

// One piece of reply far larger than the socket buffers, to a peer that stays but never
// reads: the server's destruction must not wait for that peer.
TEST_CASE("the server stops while a peer holds a connection without reading") {
    auto server = std::make_unique<LoopbackServer>();
    server->setReply({"HTTP/1.0 200 OK\r\n\r\n" + patternedBytes(64 << 20)});
    RawClient client(server->port());
    REQUIRE(client.send(getHead));
    // Let the buffers on both sides fill up.
    bool closed = false;
    REQUIRE(!client.receive(closed, 4096).empty());
    std::this_thread::sleep_for(500ms);

    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread([stopped, doomed = server.release()] {
        delete doomed;
        *stopped = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!stopped->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    CHECK(stopped->load());
}

// A peer that sends part of a head and then nothing is dropped once the idle time-out
// has passed, unanswered; the next connection is served.
TEST_CASE("a peer that never finishes its head is dropped, and the next one served") {
    LoopbackOptions options;
    options.headIdleTimeout = 300ms;
    LoopbackServer server(options);
    const std::string answer = httpResponse(200, "served");
    server.setReply({answer, ScriptedReply::End::Close});

    RawClient silent(server.port());
    REQUIRE(silent.send("GET /half HTTP/1.0\r\nHost: 127"));
    RawClient next(server.port());
    REQUIRE(next.send(getHead));

    bool closed = false;
    CHECK(next.receive(closed) == answer);
    CHECK(closed);
    CHECK(silent.receive(closed) == "");
    CHECK(closed);
    const std::vector<RecordedRequest> requests = server.requests();
    REQUIRE(requests.size() == 1);
    CHECK(requests[0].target == "/page");
}

TEST_CASE("an endless body ends when the peer leaves") {
    LoopbackServer server;
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string piece = patternedBytes(65536);
    const std::string answer = httpResponse(200, "after the endless one");
    server.setHandler([&](const RecordedRequest& request) {
        ScriptedReply reply{answer, ScriptedReply::End::Close};
        if (request.target == "/endless") {
            reply.bytes = head;
            reply.repeated = piece;
            reply.repeatCount = endlessRepeat;
        }
        return reply;
    });

    bool closed = false;
    {
        RawClient endless(server.port());
        REQUIRE(endless.send("GET /endless HTTP/1.0\r\n\r\n"));
        const size_t wanted = head.size() + 3 * (1 << 20);
        const std::string got = endless.receive(closed, wanted);
        REQUIRE(got.size() == wanted);
        CHECK(!closed);
        CHECK(got.starts_with(head));
        size_t wrongPieces = 0;
        for (size_t at = head.size(); at < got.size(); at += piece.size()) {
            wrongPieces += std::string_view(got).substr(at, piece.size()) == piece ? 0 : 1;
        }
        CHECK(wrongPieces == 0);
    }
    RawClient next(server.port());
    REQUIRE(next.send(getHead));
    CHECK(next.receive(closed) == answer);
    CHECK(closed);
}

// A head that reaches the bound without its blank line, and the peer does not close.
TEST_CASE("a head that reaches the bound") {
    struct Row {
        std::string name;
        bool answerLongHead;
        size_t sent; // bytes of head sent, against a bound of 8192
    };
    // Past the bound: dropped. At the bound: answered, with nothing left unread that
    // would turn the close into a reset.
    const Row rows[] = {
        {"dropped unanswered", false, 12288},
        {"answered as far as read", true, 8192},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name.c_str()) {
            LoopbackOptions options;
            options.maxHeadBytes = 8192;
            options.answerLongHead = row.answerLongHead;
            LoopbackServer server(options);
            const std::string answer = httpResponse(400, "too long");
            server.setReply({answer, ScriptedReply::End::Close});

            RawClient client(server.port());
            std::string head = "GET /long HTTP/1.0\r\nX-Long: ";
            head.resize(row.sent, 'a');
            REQUIRE(client.send(head));
            bool closed = false;
            const std::string got = client.receive(closed);
            CHECK(closed);
            const std::vector<RecordedRequest> requests = server.requests();
            if (!row.answerLongHead) {
                CHECK(got == "");
                CHECK(requests.size() == 0);
            } else {
                CHECK(got == answer);
                REQUIRE(requests.size() == 1);
                CHECK(requests[0].raw == head);
                CHECK(requests[0].target == "/long");
            }
        }
    }
}

// A given port is taken again at once after the server on it stopped, and a second
// server on it while the first lives fails with the reason.
TEST_CASE("a given port is taken again at once, and not twice at the same time") {
    uint16_t port = 0;
    {
        LoopbackServer first;
        first.setReply({httpResponse(200, "first"), ScriptedReply::End::Close});
        RawClient client(first.port());
        REQUIRE(client.send(getHead));
        bool closed = false;
        REQUIRE(client.receive(closed) == httpResponse(200, "first"));
        port = first.port();
    }
    LoopbackOptions options;
    options.port = port;
    LoopbackServer again(options);
    CHECK(again.port() == port);
    again.setReply({httpResponse(200, "again"), ScriptedReply::End::Close});
    RawClient client(port);
    REQUIRE(client.send(getHead));
    bool closed = false;
    CHECK(client.receive(closed) == httpResponse(200, "again"));

    try {
        LoopbackServer clash(options);
        FAIL("a second server listens on the same port");
    } catch (const std::runtime_error& error) {
        INFO(error.what());
        CHECK(std::string(error.what()).find(std::to_string(port)) != std::string::npos);
    }
}
