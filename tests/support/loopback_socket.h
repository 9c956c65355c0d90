#pragma once
// The few socket calls the loopback server makes, one file per system
// (loopback_socket_posix.cpp, loopback_socket_windows.cpp): the server is written once
// over these.

#include <cstddef>
#include <cstdint>

namespace loopback {

// A socket (a descriptor on Linux, a SOCKET on Windows); the wake pair's ends too.
using Socket = std::intptr_t;
inline constexpr Socket noSocket = -1;

struct Bound {
    Socket socket = noSocket;
    uint16_t port = 0;
};

// A TCP socket bound to the loopback address (::1 when `v6`, else 127.0.0.1) at `port`
// (0: any free one), listening with `backlog` when that is above 0 (and then reusing a
// port whose old connections linger). Throws std::runtime_error with the system's reason.
Bound bindLoopback(bool v6, uint16_t port, int backlog);

// A connection accepted from `listening`, set not to block (sends never wait for a peer
// that stopped reading); noSocket when none could be taken.
Socket acceptConnection(Socket listening);

void closeSocket(Socket socket);

// A pair whose read end becomes readable for good once the write end is closed: the
// server's waits watch it to learn that the server stops. Throws std::runtime_error.
struct WakePair {
    Socket readEnd = noSocket;
    Socket writeEnd = noSocket;
};
WakePair makeWakePair();

enum Interest : unsigned {
    Readable = 1,
    Writable = 2,
    PeerClosed = 4 // the peer shut its side down or went away
};
struct Watch {
    Socket socket = noSocket;
    unsigned interest = 0;
    bool ready = false; // set by waitSockets: what was asked, an error or a hang-up
};
// Waits until a watched socket is ready or `timeoutMs` passes (-1: no end). The number of
// ready sockets, 0 at the time-out, -1 on failure.
int waitSockets(Watch* watches, size_t count, int timeoutMs);

// Sends without waiting: the bytes taken, 0 when the socket's queue is full for now, -1
// when the peer is gone.
long sendSome(Socket socket, const char* data, size_t size);
// The bytes received (the socket is ready), 0 at the peer's close, -1 on failure.
long receiveSome(Socket socket, char* buffer, size_t size);

// Ends the sending side in order: the peer reads the end of the stream.
void shutdownSending(Socket socket);
// Lets the peer have the bytes still queued (a bounded wait), then closes abortively: the
// peer sees a reset right after them.
void resetConnection(Socket socket);

} // namespace loopback
