// A stand-in for the video site, its media server and the connectivity-check page, on
// loopback. It answers as an HTTP forward proxy: point http_proxy at it and the tool's
// built-in addresses reach it instead of the Internet.
//
// Usage: see `usage` below (--help prints it). Pages of the site come from DIR/site/<path>
// and media files from DIR/media/<path>; the check page's host answers 200 with the text
// that page serves; every other host answers 502.

#include "app/probe.h"
#include "parse/site.h"
#include "support/loopback_server.h"

#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "Usage: morvane-standin-site [--port N] [--root DIR] [--port-file FILE] [--log FILE]\n"
    "\n"
    "Plays the video site, its media server and the connectivity-check page on\n"
    "127.0.0.1, answering as an HTTP forward proxy (point http_proxy at it).\n"
    "\n"
    "  --port N          port to listen on; 0 (the default) takes a free one\n"
    "  --root DIR        pages from DIR/site/, media files from DIR/media/ (default .)\n"
    "  --port-file FILE  write the port chosen to FILE once listening\n"
    "  --log FILE        append each request line to FILE\n"
    "  --help            print this and exit\n"
    "\n"
    "Every other host answers 502. Stops on SIGINT or SIGTERM.\n";

struct Target {
    std::string host;
    int port = 80;
    std::string path; // from the first "/", query included
};

// Splits "http://host[:port]/path" (proxy form) or "/path" (origin form, with Host).
Target parseTarget(std::string_view target, std::string_view hostHeader) {
    Target parsed;
    std::string_view authority = hostHeader;
    if (target.substr(0, 7) == "http://") {
        target.remove_prefix(7);
        const size_t slash = target.find('/');
        authority = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        parsed.port = std::atoi(std::string(authority.substr(colon + 1)).c_str());
        authority = authority.substr(0, colon);
    }
    parsed.host = std::string(authority);
    parsed.path = std::string(target.empty() ? std::string_view("/") : target);
    return parsed;
}

std::string headerValue(std::string_view head, std::string_view name) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        if (head.size() - at > name.size() &&
            strncasecmp(head.data() + at, name.data(), name.size()) == 0 &&
            head[at + name.size()] == ':') {
            size_t start = at + name.size() + 1;
            while (start < head.size() && head[start] == ' ') {
                ++start;
            }
            return std::string(head.substr(start, head.find("\r\n", start) - start));
        }
    }
    return {};
}

// A file below `base`, or nothing for a path that tries to leave it.
bool readBelow(const std::string& base, std::string path, std::string& content) {
    const size_t query = path.find_first_of("?#");
    if (query != std::string::npos) {
        path.resize(query);
    }
    if (path.find("..") != std::string::npos || path.empty() || path.back() == '/') {
        return false;
    }
    std::ifstream file(base + path, std::ios::binary);
    if (!file) {
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::string reply(int status, std::string_view reason, std::string_view type,
                  const std::string& body) {
    std::string head = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!type.empty()) {
        head += "Content-Type: " + std::string(type) + "\r\n";
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

// The media server's port; its host is the program's mediaHost.
constexpr int mediaPort = 8080;

std::string answer(const std::string& root, const Target& target) {
    // The hosts that the program asks: the video site of its page-address prefix, its
    // media server, and the host of its connectivity check.
    static const Target site = parseTarget(sitePrefix, {});
    static const Target probe = parseTarget(probeUrl, {});
    std::string content;
    if (target.host == site.host && target.port == site.port) {
        if (readBelow(root + "/site", target.path, content)) {
            return reply(200, "OK", "text/html", content);
        }
        return reply(
            404, "Not Found", "text/html",
            "<html><body><h1>404</h1><p>No such page on the stand-in site.</p></body></html>");
    }
    if (target.host == mediaHost && target.port == mediaPort) {
        if (readBelow(root + "/media", target.path, content)) {
            return reply(200, "OK", "video/x-flv", content);
        }
        return reply(404, "Not Found", "text/plain", "no such media file\n");
    }
    if (target.host == probe.host) {
        return reply(200, "OK", "text/plain", "Microsoft Connect Test");
    }
    return reply(502, "Bad Gateway", "text/plain",
                 "The stand-in site answers only for the video site, its media server and the "
                 "connectivity check.\n");
}

// The reply to one request head (as far as it was read), noted in `log` when it is one.
std::string serve(const std::string& head, const std::string& root, std::FILE* log) {
    const std::string_view requestLine(head.data(), std::min(head.size(), head.find("\r\n")));
    const size_t first = requestLine.find(' ');
    const size_t second = requestLine.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return reply(400, "Bad Request", "text/plain", "bad request\n");
    }
    const Target target =
        parseTarget(requestLine.substr(first + 1, second - first - 1), headerValue(head, "Host"));
    if (log != nullptr) {
        std::fprintf(log, "%.*s\n", int(requestLine.size()), requestLine.data());
        std::fflush(log);
    }
    return answer(root, target);
}

} // namespace

int main(int argc, char** argv) {
    std::string portText = "0";
    std::string root = ".";
    std::string portFile;
    std::string logFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            return 0;
        }
        std::string* value = option == "--port"        ? &portText
                             : option == "--root"      ? &root
                             : option == "--port-file" ? &portFile
                             : option == "--log"       ? &logFile
                                                       : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            std::cerr << (value == nullptr ? "unknown option " : "missing value for ") << option
                      << "\n"
                      << usage;
            return 2;
        }
        *value = argv[++i];
    }
    int port = -1;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
        port > 65535) {
        std::cerr << "not a port: " << portText << "\n" << usage;
        return 2;
    }
    // The stopping signals are taken by this thread alone, in sigwait below: the server's
    // thread, started after this, inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::FILE* log = nullptr;
    {
        LoopbackOptions options;
        options.port = uint16_t(port);
        options.recordRequests = false;
        // A client that stops sending its head is dropped, so the next one is served.
        options.headIdleTimeout = std::chrono::seconds(10);
        options.maxHeadBytes = 65536;
        options.answerLongHead = true;
        std::unique_ptr<LoopbackServer> server;
        try {
            server = std::make_unique<LoopbackServer>(options);
        } catch (const std::runtime_error& failure) {
            std::cerr << "stand-in site: " << failure.what() << "\n";
            return 1;
        }
        log = logFile.empty() ? nullptr : std::fopen(logFile.c_str(), "a");
        server->setHandler([&root, log](const RecordedRequest& request) {
            return ScriptedReply{serve(request.raw, root, log), ScriptedReply::End::Close};
        });
        const int chosen = server->port();
        if (!portFile.empty()) {
            const std::string partial = portFile + ".part";
            std::ofstream(partial) << chosen << "\n";
            std::rename(partial.c_str(), portFile.c_str());
        }
        std::cerr << "stand-in site on http://127.0.0.1:" << chosen << "\n";

        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
    } // the server stops here
    if (log != nullptr) {
        std::fclose(log);
    }
    return 0;
}
