// A tiny HTTP/1.0 server on 127.0.0.1 for the fetch and start-up benchmarks.
//   bench_server body BYTES   - answers every request with 200 and a body of BYTES bytes
//   bench_server stream BYTES - the same body without a Content-Length: it ends at the close
//   bench_server endless      - the same bytes without a Content-Length, without end
//   bench_server 204          - answers every request with 204 (the start-up probe's proxy)
// It prints the port it listens on, then serves one connection after another until
// it is killed.

#include "support/loopback_server.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The body's bytes repeat every 832 (lines of 64, letters a to z in turn): a piece of
// whole periods, about 1 MiB, is sent over and over, so no body is ever held whole.
std::string bodyPiece() {
    std::string piece(832 * 1261, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) {
        piece[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    }
    return piece;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_server body|stream BYTES | bench_server endless|204\n");
        return 2;
    }
    ScriptedReply reply;
    const bool stream = std::strcmp(argv[1], "stream") == 0;
    const bool endless = std::strcmp(argv[1], "endless") == 0 && argc == 2;
    if ((stream || std::strcmp(argv[1], "body") == 0) && argc == 3) {
        const uint64_t bodyBytes = std::strtoull(argv[2], nullptr, 10);
        reply.bytes =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" +
            (stream ? std::string() : "Content-Length: " + std::to_string(bodyBytes) + "\r\n") +
            "Connection: close\r\n\r\n";
        // Whole pieces, then the start of one more for the rest (sent at once).
        reply.repeated = bodyPiece();
        reply.repeatCount = bodyBytes / reply.repeated.size();
        reply.dripped = reply.repeated.substr(0, bodyBytes % reply.repeated.size());
        reply.dripPiece = reply.dripped.size();
    } else if (endless) {
        reply.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
        reply.repeated = bodyPiece();
        reply.repeatCount = endlessRepeat;
    } else if (std::strcmp(argv[1], "204") == 0) {
        reply.bytes = "HTTP/1.0 204 No Content\r\nConnection: close\r\n\r\n";
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }

    LoopbackOptions options;
    options.recordRequests = false; // it serves for as long as a benchmark runs
    try {
        LoopbackServer server(options);
        server.setReply(std::move(reply));
        std::printf("%u\n", static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "bench_server: %s\n", error.what());
        return 1;
    }
}
