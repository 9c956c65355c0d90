// A site on 127.0.0.1 for end-to-end checks that need a fetch to take a while. Used as
// the program's proxy, it answers the start-up probe at once and every page slowly:
//   a target ending in "/slow": a small page, its body one byte every --drip-ms;
//   a target ending in "/fail": part of a status line, one byte every --drip-ms, then a
//     reset, so that the fetch fails;
//   anything else: 204 at once.
// It appends "start TARGET" to --log when a page request arrives, and runs until it is
// killed.
//
//   trickle_site --port-file FILE --log FILE [--drip-ms N]

#include "support/loopback_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

int main(int argc, char** argv) {
    std::string portFile;
    std::string logFile;
    long dripMs = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--port-file") {
            portFile = argv[i + 1];
        } else if (option == "--log") {
            logFile = argv[i + 1];
        } else if (option == "--drip-ms") {
            dripMs = std::atol(argv[i + 1]);
        }
    }
    if (portFile.empty() || logFile.empty()) {
        return 2;
    }

    LoopbackOptions options;
    options.recordRequests = false; // it runs until it is killed
    LoopbackServer server(options);
    const auto note = [&logFile](const std::string& line) {
        std::ofstream(logFile, std::ios::app) << line << '\n' << std::flush;
    };
    server.setHandler([&](const RecordedRequest& request) {
        ScriptedReply reply;
        reply.dripInterval = std::chrono::milliseconds(dripMs);
        if (endsWith(request.target, "/slow")) {
            reply.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
            reply.dripped = "<html>slow</html>";
        } else if (endsWith(request.target, "/fail")) {
            reply.dripped = "HTTP/1.0 2";
            reply.end = ScriptedReply::End::Reset;
        } else {
            reply.bytes = "HTTP/1.0 204 No Content\r\n\r\n";
            return reply;
        }
        note("start " + request.target);
        return reply;
    });
    { std::ofstream(portFile + ".part") << server.port() << '\n'; }
    std::rename((portFile + ".part").c_str(), portFile.c_str());
    for (;;) {
        pause();
    }
}
