#pragma once
// The one HTTP server on loopback that the tests, the benchmarks and the stand-in site use.
// Plain C++ over the system's sockets (support/loopback_socket.h), no Qt: the stand-in
// site is built without the tests.
//
// It listens on 127.0.0.1 (or [::1]) only, reads each request head, hands it to a
// handler, and sends what the handler's reply says: scripted bytes, a shared body, a body
// made of one piece over and over, bytes dripped slowly, a wait before anything; then it
// ends the connection as told (close, reset, or a silent stall).
//
// It runs on its own thread, so code under test may block on it (a GUI thread inside
// a fetch, for example). Connections are served one after another. Requests in
// absolute form ("GET http://host/path HTTP/1.0") are taken as they come, so the
// server also stands in for a forward proxy (http_proxy=<origin()>).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct RecordedRequest {
    std::string raw; // the request head as received, up to and including the blank line
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers; // in order, values trimmed

    // The value of the first header of that name (case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

struct ScriptedReply {
    enum class End {
        Close, // orderly close after the bytes
        Reset, // abortive close (RST) after the bytes
        Stall  // keep the connection open, silent, until the server is destroyed
    };
    std::string bytes; // sent exactly as given
    End end = End::Close;

    // A wait between reading the request and sending anything: a server slow to answer.
    std::chrono::milliseconds delay{0};

    // After `bytes`: bytes held once for every request that sends them (a large page
    // served again and again is never copied).
    std::shared_ptr<const std::string> shared{};

    // Then `repeated`, sent `repeatCount` times over, so that a huge body never has to be
    // held whole. `endlessRepeat` as the count sends it until the peer goes away.
    std::string repeated{};
    uint64_t repeatCount = 0;

    // Last: `dripped`, `dripPiece` bytes at a time (the last piece may be shorter), each
    // after a wait of `dripInterval`.
    std::string dripped{};
    std::chrono::milliseconds dripInterval{0};
    size_t dripPiece = 1;
};

inline constexpr uint64_t endlessRepeat = UINT64_MAX;

// Body bytes that are not the same byte over and over and hold no zero byte, so that a
// lost, doubled or shifted piece shows: `size` bytes of an endless pattern, from `offset`.
std::string patternedBytes(size_t size, size_t offset = 0);

// A well-formed HTTP/1.0 reply. `extraHeaders` are whole lines, each ending in "\r\n".
std::string httpResponse(int status, std::string_view body, std::string_view extraHeaders = {},
                         bool withContentLength = true);

enum class LoopbackFamily { IPv4, IPv6 };

// A socket of the server's system (support/loopback_socket.h).
using LoopbackSocket = std::intptr_t;

struct LoopbackOptions {
    LoopbackFamily family = LoopbackFamily::IPv4;
    // 0: a free port that the system picks. Servers listen with SO_REUSEADDR, so that
    // one restarted at once on the port of one just stopped gets it back.
    uint16_t port = 0;
    // Off for servers that run for hours: nothing of the requests is kept.
    bool recordRequests = true;
    // How long the server waits for each further piece of a request head before it drops
    // the connection unanswered; 0: as long as the server lives.
    std::chrono::milliseconds headIdleTimeout{0};
    // A head longer than this is dropped unanswered, or, with `answerLongHead`, handed to
    // the handler as far as it was read.
    size_t maxHeadBytes = 1 << 20;
    bool answerLongHead = false;
};

class LoopbackServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;
    using Family = LoopbackFamily;

    // Listens on 127.0.0.1 (IPv4) or ::1 (IPv6); throws std::runtime_error, with the
    // system's reason, when it cannot. Until told otherwise it answers 404.
    LoopbackServer();
    explicit LoopbackServer(Family family);
    explicit LoopbackServer(const LoopbackOptions& options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    std::string origin() const; // "http://127.0.0.1:PORT" or "http://[::1]:PORT"

    // When set, every connection is answered as soon as it is accepted, before (and
    // without) reading a request: the handler gets an empty request, which is not
    // recorded. For servers that speak first or speak something else than HTTP.
    void setAnswerBeforeRequest(bool answerFirst);

    // Called on the server's thread for each request.
    void setHandler(Handler handler);
    void setReply(ScriptedReply reply); // the same reply to every request

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    enum class Wait { Ready, TimedOut, Stopping };
    void run();
    void serve(LoopbackSocket socket);
    // Until `socket` is as `interest` asks (loopback::Interest), the server stops, or
    // `timeout` (if above 0) passes.
    Wait waitFor(LoopbackSocket socket, unsigned interest, std::chrono::milliseconds timeout = {});
    // False when the server is stopping or, given a connection, when its peer hung up.
    bool pauseFor(std::chrono::milliseconds wait, LoopbackSocket peer = -1);
    // False when stopping or the peer is gone.
    bool sendAll(LoopbackSocket socket, const char* data, size_t size);

    LoopbackOptions options_;
    LoopbackSocket listenSocket_ = -1;
    LoopbackSocket wakeRead_ = -1;
    LoopbackSocket wakeWrite_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    Handler handler_;
    bool answerFirst_ = false;
    std::vector<RecordedRequest> requests_;
    std::vector<LoopbackSocket> stalled_; // used by the server thread only
    std::thread thread_;
};

// A port on 127.0.0.1 that is bound but not listening: connecting to it is refused, and
// no other socket can take it while this one lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    LoopbackSocket socket_ = -1;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 that listens but never accepts: the system completes the TCP
// handshake and then nobody ever reads or answers. Throws std::runtime_error when it
// cannot listen.
class NeverAcceptingPort {
public:
    NeverAcceptingPort();
    ~NeverAcceptingPort();
    NeverAcceptingPort(const NeverAcceptingPort&) = delete;
    NeverAcceptingPort& operator=(const NeverAcceptingPort&) = delete;

    uint16_t port() const { return port_; }

private:
    LoopbackSocket socket_ = -1;
    uint16_t port_ = 0;
};
