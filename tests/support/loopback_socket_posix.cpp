// The loopback server's sockets on Linux.

#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace loopback {

namespace {

int fd(Socket socket) {
    return static_cast<int>(socket);
}

} // namespace

Bound bindLoopback(bool v6, uint16_t port, int backlog) {
    const char* where = v6 ? "::1" : "127.0.0.1";
    const int socketFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto fail = [&](const char* step) {
        const std::string reason = std::strerror(errno);
        if (socketFd >= 0) {
            ::close(socketFd);
        }
        throw std::runtime_error(std::string("loopback server: ") + step + " on " + where + ":" +
                                 std::to_string(port) + ": " + reason);
    };
    if (socketFd < 0) {
        fail("no socket");
    }
    const int on = 1;
    if (v6) {
        ::setsockopt(socketFd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (backlog > 0) {
        // A server's closed connections linger in TIME_WAIT on its port: with this, a
        // server started again at once on that port gets it back. A bound port that
        // refuses keeps it off, so that no other socket can share that port.
        ::setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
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
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        fail("cannot bind");
    }
    if (backlog > 0 && ::listen(socketFd, backlog) != 0) {
        fail("cannot listen");
    }
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no address");
    }
    Bound bound;
    bound.socket = socketFd;
    bound.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return bound;
}

Socket acceptConnection(Socket listening) {
    const int accepted = ::accept4(fd(listening), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return accepted >= 0 ? accepted : noSocket;
}

void closeSocket(Socket socket) {
    ::close(fd(socket));
}

WakePair makeWakePair() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("loopback server: pipe failed");
    }
    return {fds[0], fds[1]};
}

int waitSockets(Watch* watches, size_t count, int timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        events |= (watches[i].interest & Readable) != 0 ? POLLIN : 0;
        events |= (watches[i].interest & Writable) != 0 ? POLLOUT : 0;
        events |= (watches[i].interest & PeerClosed) != 0 ? POLLRDHUP : 0;
        fds[i] = {fd(watches[i].socket), events, 0};
    }
    for (;;) {
        const int ready = ::poll(fds.data(), count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            watches[i].ready = ready > 0 && fds[i].revents != 0;
        }
        return ready;
    }
}

long sendSome(Socket socket, const char* data, size_t size) {
    for (;;) {
        const ssize_t sent = ::send(fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return sent <= 0 ? -1 : static_cast<long>(sent);
    }
}

long receiveSome(Socket socket, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd(socket), buffer, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(got);
    }
}

void shutdownSending(Socket socket) {
    ::shutdown(fd(socket), SHUT_WR);
}

void resetConnection(Socket socket) {
    // An abortive close drops what is still queued: let the peer have every byte first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int queued = 0;
    while (::ioctl(fd(socket), SIOCOUTQ, &queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        ::usleep(1000);
    }
    const linger abortive{1, 0};
    ::setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd(socket));
}

} // namespace loopback
