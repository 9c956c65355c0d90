#include "support/loopback_server.h"

#include "support/loopback_socket.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

RecordedRequest parseRequest(std::string raw) {
    RecordedRequest request;
    std::string_view rest = raw;
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (first) {
            first = false;
            const size_t a = line.find(' ');
            const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            request.method = std::string(line.substr(0, a));
            if (a != std::string_view::npos) {
                request.target = std::string(line.substr(a + 1, b == line.npos ? b : b - a - 1));
            }
            if (b != std::string_view::npos) {
                request.version = std::string(line.substr(b + 1));
            }
            continue;
        }
        if (line.empty()) {
            break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            request.headers.emplace_back(std::string(trimmed(line)), std::string());
        } else {
            request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                         std::string(trimmed(line.substr(colon + 1))));
        }
    }
    request.raw = std::move(raw);
    return request;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    for (const auto& entry : headers) {
        if (sameName(entry.first, name)) {
            return true;
        }
    }
    return false;
}

std::string patternedBytes(size_t size, size_t offset) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        const size_t at = offset + i;
        bytes[i] = static_cast<char>('a' + (at * 7 + at / 251) % 26);
    }
    return bytes;
}

std::string httpResponse(int status, std::string_view body, std::string_view extraHeaders,
                         bool withContentLength) {
    std::string reply = "HTTP/1.0 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    if (withContentLength) {
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    reply += extraHeaders;
    reply += "\r\n";
    reply += body;
    return reply;
}

LoopbackServer::LoopbackServer() : LoopbackServer(LoopbackOptions{}) {}

LoopbackServer::LoopbackServer(Family family)
    : LoopbackServer([family] {
          LoopbackOptions options;
          options.family = family;
          return options;
      }()) {}

LoopbackServer::LoopbackServer(const LoopbackOptions& options) : options_(options) {
    handler_ = [](const RecordedRequest&) {
        return ScriptedReply{httpResponse(404, "nothing scripted"), ScriptedReply::End::Close};
    };
    const loopback::Bound bound =
        loopback::bindLoopback(options.family == LoopbackFamily::IPv6, options.port, 16);
    loopback::WakePair wake;
    try {
        wake = loopback::makeWakePair();
    } catch (...) {
        loopback::closeSocket(bound.socket);
        throw;
    }
    listenSocket_ = bound.socket;
    port_ = bound.port;
    wakeRead_ = wake.readEnd;
    wakeWrite_ = wake.writeEnd;
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // Closing the write end makes the wake end readable for good: every wait ends.
    loopback::closeSocket(wakeWrite_);
    thread_.join();
    for (const LoopbackSocket socket : stalled_) {
        loopback::closeSocket(socket);
    }
    loopback::closeSocket(listenSocket_);
    loopback::closeSocket(wakeRead_);
}

std::string LoopbackServer::origin() const {
    return (options_.family == Family::IPv6 ? "http://[::1]:" : "http://127.0.0.1:") +
           std::to_string(port_);
}

void LoopbackServer::setAnswerBeforeRequest(bool answerFirst) {
    std::lock_guard lock(mutex_);
    answerFirst_ = answerFirst;
}

void LoopbackServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void LoopbackServer::setReply(ScriptedReply reply) {
    setHandler([reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

LoopbackServer::Wait LoopbackServer::waitFor(LoopbackSocket socket, unsigned interest,
                                             std::chrono::milliseconds timeout) {
    const bool bounded = timeout.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int waitMs = -1;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        loopback::Watch watches[2] = {{socket, interest}, {wakeRead_, loopback::Readable}};
        const int ready = loopback::waitSockets(watches, 2, waitMs);
        if (ready < 0 || watches[1].ready) {
            return Wait::Stopping;
        }
        if (watches[0].ready) {
            return Wait::Ready;
        }
        if (ready == 0 && bounded && std::chrono::steady_clock::now() >= deadline) {
            return Wait::TimedOut;
        }
    }
}

bool LoopbackServer::pauseFor(std::chrono::milliseconds wait, LoopbackSocket peer) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        loopback::Watch watches[2] = {{wakeRead_, loopback::Readable},
                                      {peer, loopback::PeerClosed}};
        const int ready =
            loopback::waitSockets(watches, peer != loopback::noSocket ? 2 : 1,
                                  static_cast<int>(std::max<long long>(0, left.count())));
        if (ready != 0) {
            return false; // the server is stopping, or the peer is gone
        }
        if (left.count() <= 0 || std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
    }
}

bool LoopbackServer::sendAll(LoopbackSocket socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (waitFor(socket, loopback::Writable) != Wait::Ready) {
            return false;
        }
        // Never blocking in send: a peer that stops reading must not keep the server
        // from stopping.
        const long n = loopback::sendSome(socket, data + sent, size - sent);
        if (n < 0) {
            return false; // the peer is gone
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void LoopbackServer::run() {
    while (waitFor(listenSocket_, loopback::Readable) == Wait::Ready) {
        const LoopbackSocket socket = loopback::acceptConnection(listenSocket_);
        if (socket != loopback::noSocket) {
            serve(socket);
        }
    }
}

void LoopbackServer::serve(LoopbackSocket socket) {
    bool answerFirst = false;
    {
        std::lock_guard lock(mutex_);
        answerFirst = answerFirst_;
    }
    RecordedRequest request;
    if (!answerFirst) {
        // Read the request head, up to and including the blank line.
        std::string raw;
        size_t headEnd = std::string::npos;
        char buffer[4096];
        while (headEnd == std::string::npos) {
            if (raw.size() >= options_.maxHeadBytes && options_.answerLongHead) {
                headEnd = raw.size();
                break;
            }
            if (raw.size() > options_.maxHeadBytes ||
                waitFor(socket, loopback::Readable, options_.headIdleTimeout) != Wait::Ready) {
                loopback::closeSocket(socket);
                return;
            }
            const long got = loopback::receiveSome(socket, buffer, sizeof buffer);
            if (got <= 0) {
                loopback::closeSocket(socket);
                return;
            }
            raw.append(buffer, static_cast<size_t>(got));
            const size_t crlf = raw.find("\r\n\r\n");
            const size_t lf = raw.find("\n\n");
            if (crlf != std::string::npos) {
                headEnd = crlf + 4;
            }
            if (lf != std::string::npos && lf + 2 < headEnd) {
                headEnd = lf + 2;
            }
        }
        raw.resize(headEnd);
        request = parseRequest(std::move(raw));
    }

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!answerFirst && options_.recordRequests) {
            requests_.push_back(request);
        }
        handler = handler_;
    }
    const ScriptedReply reply = handler(request);

    // A peer that is gone ends the sending; the connection still ends as told.
    // Waits end early when the peer hangs up, so that the next connection is served.
    bool going =
        pauseFor(reply.delay, socket) && sendAll(socket, reply.bytes.data(), reply.bytes.size());
    if (going && reply.shared) {
        going = sendAll(socket, reply.shared->data(), reply.shared->size());
    }
    for (uint64_t i = 0; going && i < reply.repeatCount; ++i) {
        going = sendAll(socket, reply.repeated.data(), reply.repeated.size());
        if (reply.repeatCount == endlessRepeat) {
            i = 0;
        }
    }
    const size_t piece = std::max<size_t>(1, reply.dripPiece);
    for (size_t i = 0; going && i < reply.dripped.size(); i += piece) {
        going =
            pauseFor(reply.dripInterval, socket) &&
            sendAll(socket, reply.dripped.data() + i, std::min(piece, reply.dripped.size() - i));
    }
    if (!going && !pauseFor(std::chrono::milliseconds(0))) {
        loopback::closeSocket(socket); // the server is stopping: no stall, no lingering reset
        return;
    }

    switch (reply.end) {
    case ScriptedReply::End::Close:
        loopback::shutdownSending(socket);
        loopback::closeSocket(socket);
        break;
    case ScriptedReply::End::Reset:
        // The reset comes exactly after the scripted bytes.
        loopback::resetConnection(socket);
        break;
    case ScriptedReply::End::Stall:
        stalled_.push_back(socket);
        break;
    }
}

RefusingPort::RefusingPort() {
    const loopback::Bound bound = loopback::bindLoopback(false, 0, 0);
    socket_ = bound.socket;
    port_ = bound.port;
}

RefusingPort::~RefusingPort() {
    loopback::closeSocket(socket_);
}

NeverAcceptingPort::NeverAcceptingPort() {
    const loopback::Bound bound = loopback::bindLoopback(false, 0, 4);
    socket_ = bound.socket;
    port_ = bound.port;
}

NeverAcceptingPort::~NeverAcceptingPort() {
    loopback::closeSocket(socket_);
}
