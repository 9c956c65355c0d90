// The loopback server's sockets on Windows (Winsock 2).

#include "support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace loopback {

namespace {

SOCKET raw(Socket socket) {
    return static_cast<SOCKET>(socket);
}

Socket wrapped(SOCKET socket) {
    return socket == INVALID_SOCKET ? noSocket : static_cast<Socket>(socket);
}

// Winsock is started once for the whole program, before its first socket.
void startSockets() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("loopback server: Winsock did not start");
    }
}

std::string lastError() {
    return "Winsock error " + std::to_string(::WSAGetLastError());
}

} // namespace

Bound bindLoopback(bool v6, uint16_t port, int backlog) {
    startSockets();
    const char* where = v6 ? "::1" : "127.0.0.1";
    // Not handed on to programs this one starts.
    const SOCKET socket = ::WSASocketW(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr,
                                       0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    const auto fail = [&](const char* step) {
        const std::string reason = lastError();
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        throw std::runtime_error(std::string("loopback server: ") + step + " on " + where + ":" +
                                 std::to_string(port) + ": " + reason);
    };
    if (socket == INVALID_SOCKET) {
        fail("no socket");
    }
    const DWORD on = 1;
    if (v6) {
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                     sizeof on);
    }
    if (backlog > 0) {
        // As on Linux: a server started again at once on the port of one just stopped gets
        // it back (under Wine this is the host's SO_REUSEADDR).
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                     sizeof on);
    }
    sockaddr_storage address{};
    int length = 0;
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
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        fail("cannot bind");
    }
    if (backlog > 0 && ::listen(socket, backlog) != 0) {
        fail("cannot listen");
    }
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no address");
    }
    Bound bound;
    bound.socket = wrapped(socket);
    bound.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return bound;
}

Socket acceptConnection(Socket listening) {
    const SOCKET accepted = ::accept(raw(listening), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        return noSocket;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(accepted, FIONBIO, &nonBlocking);
    return wrapped(accepted);
}

void closeSocket(Socket socket) {
    ::closesocket(raw(socket));
}

WakePair makeWakePair() {
    // Windows has no pipe that a socket wait can watch: a connected pair on loopback
    // stands in for it, its write end's close read as the end of the stream.
    const Bound listening = bindLoopback(false, 0, 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listening.port);
    const SOCKET writer = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    SOCKET reader = INVALID_SOCKET;
    if (writer != INVALID_SOCKET &&
        ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        reader = ::accept(raw(listening.socket), nullptr, nullptr);
    }
    ::closesocket(raw(listening.socket));
    if (reader == INVALID_SOCKET) {
        const std::string reason = lastError();
        if (writer != INVALID_SOCKET) {
            ::closesocket(writer);
        }
        throw std::runtime_error("loopback server: no wake pair: " + reason);
    }
    return {wrapped(reader), wrapped(writer)};
}

int waitSockets(Watch* watches, size_t count, int timeoutMs) {
    std::vector<WSAPOLLFD> fds(count);
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        // A peer's close makes the socket readable: the hang-up is read as readable.
        events |= (watches[i].interest & (Readable | PeerClosed)) != 0 ? POLLRDNORM : 0;
        events |= (watches[i].interest & Writable) != 0 ? POLLWRNORM : 0;
        fds[i].fd = raw(watches[i].socket);
        fds[i].events = events;
        fds[i].revents = 0;
    }
    const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(count), timeoutMs);
    for (size_t i = 0; i < count; ++i) {
        watches[i].ready = ready > 0 && fds[i].revents != 0;
    }
    return ready == SOCKET_ERROR ? -1 : ready;
}

long sendSome(Socket socket, const char* data, size_t size) {
    const int sent =
        ::send(raw(socket), data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (sent == SOCKET_ERROR) {
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }
    return sent == 0 ? -1 : sent;
}

long receiveSome(Socket socket, char* buffer, size_t size) {
    const int got =
        ::recv(raw(socket), buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    return got == SOCKET_ERROR ? -1 : got;
}

void shutdownSending(Socket socket) {
    ::shutdown(raw(socket), SD_SEND);
}

void resetConnection(Socket socket) {
    // Winsock cannot say how much is still queued: on loopback what was sent reaches the
    // peer's buffer at once, so a short pause lets it arrive before the reset.
    ::Sleep(50);
    const linger abortive{1, 0};
    ::setsockopt(raw(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    ::closesocket(raw(socket));
}

} // namespace loopback
