#include "support/loopback_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace {

struct Bound {
    int fd = -1;
    uint16_t port = 0;
};

// A TCP socket bound to the loopback address of `family` at `port` (0: any free one),
// listening with `backlog` when that is above 0. Throws std::runtime_error with the
// system's reason when any step fails.
Bound bindLoopback(LoopbackFamily family, uint16_t port, int backlog) {
    const bool v6 = family == LoopbackFamily::IPv6;
    const char* where = v6 ? "::1" : "127.0.0.1";
    Bound bound;
    bound.fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto fail = [&](const char* step) {
        const std::string reason = std::strerror(errno);
        if (bound.fd >= 0) {
            close(bound.fd);
        }
        throw std::runtime_error(std::string("loopback server: ") + step + " on " + where + ":" +
                                 std::to_string(port) + ": " + reason);
    };
    if (bound.fd < 0) {
        fail("no socket");
    }
    const int on = 1;
    if (v6) {
        setsockopt(bound.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (backlog > 0) {
        // A server's closed connections linger in TIME_WAIT on its port: with this, a
        // server started again at once on that port gets it back. A bound port that
        // refuses keeps it off, so that no other socket can share that port.
        setsockopt(bound.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        in6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    if (bind(bound.fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        fail("cannot bind");
    }
    if (backlog > 0 && listen(bound.fd, backlog) != 0) {
        fail("cannot listen");
    }
    if (getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no address");
    }
    bound.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return bound;
}

} // namespace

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
    const Bound bound = bindLoopback(options.family, options.port, 16);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        close(bound.fd);
        throw std::runtime_error("loopback server: pipe failed");
    }
    listenFd_ = bound.fd;
    port_ = bound.port;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // Closing the write end makes the wake pipe readable for good: every wait ends.
    close(wakeWrite_);
    thread_.join();
    for (const int fd : stalled_) {
        close(fd);
    }
    close(listenFd_);
    close(wakeRead_);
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

LoopbackServer::Wait LoopbackServer::waitFor(int fd, short events,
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
        pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = poll(fds, 2, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[1].revents != 0) {
            return Wait::Stopping;
        }
        if (fds[0].revents != 0) {
            return Wait::Ready;
        }
        if (ready == 0 && bounded && std::chrono::steady_clock::now() >= deadline) {
            return Wait::TimedOut;
        }
    }
}

bool LoopbackServer::pauseFor(std::chrono::milliseconds wait, int peer) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {peer, POLLRDHUP, 0}};
        const int ready =
            poll(fds, peer >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready != 0) {
            return false; // the server is stopping, or the peer is gone
        }
        if (left.count() <= 0 || std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
    }
}

bool LoopbackServer::sendAll(int fd, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        if (waitFor(fd, POLLOUT) != Wait::Ready) {
            return false;
        }
        // Never blocking in send: a peer that stops reading must not keep the server
        // from stopping.
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            return false; // the peer is gone
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void LoopbackServer::run() {
    while (waitFor(listenFd_, POLLIN) == Wait::Ready) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            serve(fd);
        }
    }
}

void LoopbackServer::serve(int fd) {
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
                waitFor(fd, POLLIN, options_.headIdleTimeout) != Wait::Ready) {
                close(fd);
                return;
            }
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                close(fd);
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
    bool going = pauseFor(reply.delay, fd) && sendAll(fd, reply.bytes.data(), reply.bytes.size());
    if (going && reply.shared) {
        going = sendAll(fd, reply.shared->data(), reply.shared->size());
    }
    for (uint64_t i = 0; going && i < reply.repeatCount; ++i) {
        going = sendAll(fd, reply.repeated.data(), reply.repeated.size());
        if (reply.repeatCount == endlessRepeat) {
            i = 0;
        }
    }
    const size_t piece = std::max<size_t>(1, reply.dripPiece);
    for (size_t i = 0; going && i < reply.dripped.size(); i += piece) {
        going = pauseFor(reply.dripInterval, fd) &&
                sendAll(fd, reply.dripped.data() + i, std::min(piece, reply.dripped.size() - i));
    }
    if (!going && !pauseFor(std::chrono::milliseconds(0))) {
        close(fd); // the server is stopping: no stall, no lingering reset
        return;
    }

    switch (reply.end) {
    case ScriptedReply::End::Close:
        shutdown(fd, SHUT_WR);
        close(fd);
        break;
    case ScriptedReply::End::Reset: {
        // An abortive close drops what is still queued: let the peer have every byte
        // first (bounded wait), so the reset comes exactly after the scripted bytes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int queued = 0;
        while (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            usleep(1000);
        }
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close(fd);
        break;
    }
    case ScriptedReply::End::Stall:
        stalled_.push_back(fd);
        break;
    }
}

RefusingPort::RefusingPort() {
    const Bound bound = bindLoopback(LoopbackFamily::IPv4, 0, 0);
    fd_ = bound.fd;
    port_ = bound.port;
}

RefusingPort::~RefusingPort() {
    close(fd_);
}

NeverAcceptingPort::NeverAcceptingPort() {
    const Bound bound = bindLoopback(LoopbackFamily::IPv4, 0, 4);
    fd_ = bound.fd;
    port_ = bound.port;
}

NeverAcceptingPort::~NeverAcceptingPort() {
    close(fd_);
}
