// The page fetch against servers that misbehave on purpose: huge, slow, silent, oversized
// heads, broken framing, other protocols, bad redirects. Whatever a server does, the fetch
// returns, and gives the page, a part of it, or nothing.

#include "parse/fetch.h"
#include "support/core_test.h"
#include "support/loopback_server.h"
#include "support/system_proxy.h"

#include <csignal>
#include <cstdlib>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using End = ScriptedReply::End;
using namespace std::chrono_literals;

constexpr uint64_t mebibyte = 1024 * 1024;

// A field of /proc/self/status in KiB (VmRSS, VmHWM); -1 when missing.
long long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) {
            return std::stoll(line.substr(prefix.size()));
        }
    }
    return -1;
}

// Sets the peak resident size (VmHWM) back to the current one.
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

enum class Outcome {
    Exact,        // exactly `body`
    Part,         // a beginning of `body` that holds `early` and is shorter than `body`
    WholeOrEmpty, // the huge body whole, or nothing when memory ran out
    Begins,       // whatever begins with `early`
    Within        // a run of bytes that stands in `body`
};

struct Hostile {
    std::string name;
    std::function<void(LoopbackServer&)> script{};
    // The address fetched; "{origin}" and "{port}" stand for the server's.
    std::string address = "{origin}/v/1.shtml";
    LoopbackServer::Family family = LoopbackServer::Family::IPv4;
    bool slow = false; // waits for the client's time-outs: they are lowered
    Outcome outcome = Outcome::Exact;
    std::string body{};                 // what the fetch gives (Exact), or the whole page (Part)
    std::string early{};                // Part: what must have arrived
    int requests = -1;                  // requests the server must have seen; -1: not checked
    FetchEnd end = FetchEnd::Failed;    // how the fetch ends (WholeOrEmpty: when whole)
    std::optional<FetchEnd> otherEnd{}; // the one other end that may come instead
};

constexpr uint64_t hugePieces = 1024; // 1 GiB in pieces of 1 MiB

ScriptedReply hugeReply() {
    ScriptedReply huge;
    huge.bytes =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(hugePieces * mebibyte) + "\r\n\r\n";
    huge.repeated = patternedBytes(mebibyte);
    huge.repeatCount = hugePieces;
    return huge;
}

std::vector<Hostile> hostileServers() {
    std::vector<Hostile> rows;
    const auto reply = [](std::string bytes, End end = End::Close) {
        return [bytes = std::move(bytes), end](LoopbackServer& server) {
            server.setReply({bytes, end});
        };
    };
    const auto speaksFirst = [](std::string bytes) {
        return [bytes = std::move(bytes)](LoopbackServer& server) {
            server.setAnswerBeforeRequest(true);
            server.setReply({bytes, End::Close});
        };
    };

    {
        Hostile row{"body of 1 GiB, streamed",
                    [](LoopbackServer& server) { server.setReply(hugeReply()); }};
        row.outcome = Outcome::WholeOrEmpty;
        row.end = FetchEnd::Complete;
        rows.push_back(std::move(row));
    }
    {
        const std::string early = "<html>early part|";
        const std::string late = "late bytes, one every two seconds</html>";
        Hostile row{"one byte every 2 s", [early, late](LoopbackServer& server) {
                        ScriptedReply drip;
                        drip.bytes = "HTTP/1.0 200 OK\r\n\r\n" + early;
                        drip.dripped = late;
                        drip.dripInterval = 2s;
                        server.setReply(std::move(drip));
                    }};
        row.slow = true;
        row.outcome = Outcome::Part;
        row.body = early + late;
        row.early = early;
        row.end = FetchEnd::IdleTimeout;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"connection taken, never accepted", {}};
        row.address = "never-accepting";
        row.slow = true;
        row.end = FetchEnd::IdleTimeout;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"head line of 5 MiB",
                    reply("HTTP/1.0 200 OK\r\nX-Big: " + std::string(5 * mebibyte, 'h') +
                          "\r\n\r\nbody after a huge head")};
        row.body = ""; // curl refuses a header line that long
        row.end = FetchEnd::NoAnswer;
        rows.push_back(std::move(row));
    }
    {
        std::string head = "HTTP/1.0 200 OK\r\n";
        for (int i = 0; head.size() < 5 * mebibyte; ++i) {
            head += "X-Many-" + std::to_string(i) + ": " + std::string(80, 'v') + "\r\n";
        }
        Hostile row{"5 MiB of short header lines", reply(head + "\r\nbody after many headers")};
        row.body = ""; // curl also bounds a whole head, and refuses this one
        row.end = FetchEnd::NoAnswer;
        rows.push_back(std::move(row));
    }
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    {
        Hostile row{"chunk size not hex",
                    reply(chunkedHead + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n")};
        row.body = "hello";
        row.end = FetchEnd::CutShort;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"chunk cut short by the close",
                    reply(chunkedHead + "5\r\nhello\r\n100\r\nshort")};
        row.body = "helloshort";
        row.end = FetchEnd::CutShort;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"chunk size beyond 64 bits",
                    reply(chunkedHead + "5\r\nhello\r\nfffffffffffffffffffff\r\nabc\r\n0\r\n\r\n")};
        row.body = "hello";
        row.end = FetchEnd::CutShort;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"no last chunk, then a reset",
                    reply(chunkedHead + "5\r\nhello\r\n6\r\n world\r\n", End::Reset)};
        row.body = "hello world";
        row.end = FetchEnd::CutShort;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"chunked, then stalls with no last chunk",
                    reply(chunkedHead + "5\r\nhello\r\n", End::Stall)};
        row.slow = true;
        row.body = "hello";
        row.end = FetchEnd::IdleTimeout;
        rows.push_back(std::move(row));
    }
    // Bytes that do not begin with an HTTP status line are no response at all (curl takes
    // no HTTP/0.9 reply): nothing of them becomes the page.
    {
        Hostile row{"another protocol's banner", speaksFirst("SSH-2.0-OpenSSH_9.2p1\r\n")};
        row.end = FetchEnd::NoAnswer;
        rows.push_back(std::move(row));
    }
    {
        std::string binary;
        for (int i = 0; i < 4096; ++i) {
            binary += static_cast<char>((i * 131 + 17) % 256);
        }
        Hostile row{"binary bytes in place of a reply", reply(binary)};
        row.end = FetchEnd::NoAnswer;
        rows.push_back(std::move(row));
    }
    {
        // What a TLS server says first: a handshake record (ServerHello), then an alert.
        std::string hello("\x16\x03\x03\x00\x2a\x02\x00\x00\x26\x03\x03", 11);
        hello += std::string(32, '\x5a');
        hello += std::string("\x00\x13\x01\x00\x15\x03\x03\x00\x02\x02\x28", 11);
        Hostile row{"TLS records to a plain request", reply(hello)};
        row.end = FetchEnd::NoAnswer;
        rows.push_back(std::move(row));
    }
    {
        // The handshake fails on the first bytes: a TLS failure gives nothing.
        Hostile row{"https to a plain server that answers at once",
                    speaksFirst(httpResponse(200, "plain page"))};
        row.address = "https://127.0.0.1:{port}/v/1.shtml";
        row.end = FetchEnd::TlsFailed;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"redirect to FILE:// in capitals",
                    reply(httpResponse(302, "moved", "Location: FILE:///etc/hostname\r\n"))};
        row.requests = 1;
        row.end = FetchEnd::RedirectRefused;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"redirect to dict://", [](LoopbackServer& server) {
                        server.setReply(
                            {httpResponse(302, "moved",
                                          "Location: dict://127.0.0.1:" +
                                              std::to_string(server.port()) + "/d:word\r\n"),
                             End::Close});
                    }};
        row.requests = 1;
        row.end = FetchEnd::RedirectRefused;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"redirect to https on the same plain port", [](LoopbackServer& server) {
                        server.setReply(
                            {httpResponse(302, "moved",
                                          "Location: https://127.0.0.1:" +
                                              std::to_string(server.port()) + "/v/1.shtml\r\n"),
                             End::Close});
                    }};
        row.slow = true; // the plain server waits for a request head that never comes
        row.requests = 1;
        row.end = FetchEnd::IdleTimeout;
        rows.push_back(std::move(row));
    }
    {
        // Every answer sends the client somewhere new, with a longer address each time.
        Hostile row{"endless chain of new addresses", [](LoopbackServer& server) {
                        server.setHandler([](const RecordedRequest& request) {
                            const std::string next = request.target + std::string(512, 'n');
                            return ScriptedReply{
                                httpResponse(302, "next", "Location: " + next + "\r\n"),
                                End::Close};
                        });
                    }};
        row.requests = 11; // the first request and 10 redirects
        row.end = FetchEnd::TooManyRedirects;
        rows.push_back(std::move(row));
    }
    {
        Hostile row{"IPv6 loopback", reply(httpResponse(200, "page over IPv6"))};
        row.family = LoopbackServer::Family::IPv6;
        row.body = "page over IPv6";
        row.requests = 1;
        row.end = FetchEnd::Complete;
        rows.push_back(std::move(row));
    }
#ifdef _WIN32
    // WinINet reads heads and chunks itself and shows neither: the rows it takes otherwise
    // than libcurl (as Wine's WinINet does; a real Windows may be stricter). The fetch
    // still returns at once or within its time-outs, with no more than the server sent.
    for (Hostile& row : rows) {
        if (row.name == "head line of 5 MiB") {
            row.body = "body after a huge head"; // a long header line is taken
            row.end = FetchEnd::Complete;
        } else if (row.name == "5 MiB of short header lines") {
            // WinINet takes minutes over so many lines: the bound on waiting for a head
            // (the connect and idle time-outs, lowered here) ends the fetch.
            row.slow = true;
            row.end = FetchEnd::IdleTimeout;
        } else if (row.name == "chunk size not hex" || row.name == "chunk cut short by the close") {
            row.end = FetchEnd::Complete; // broken chunks end the body silently
        } else if (row.name == "chunk size beyond 64 bits") {
            row.outcome = Outcome::Begins; // the chunk's bytes may follow
            row.early = "hello";
            row.end = FetchEnd::Complete;
        } else if (row.name == "another protocol's banner") {
            // Its one line may be taken for a status line of a reply with no body.
            row.otherEnd = FetchEnd::Complete;
        } else if (row.name == "binary bytes in place of a reply") {
            // A reply without a status line is read as a body (HTTP/0.9).
            row.outcome = Outcome::Within;
            row.body = [] {
                std::string binary;
                for (int i = 0; i < 4096; ++i) {
                    binary += static_cast<char>((i * 131 + 17) % 256);
                }
                return binary;
            }();
            row.end = FetchEnd::Complete;
        }
    }
#endif
    return rows;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// No system proxy on the way to the servers while a case runs, and the client's context
// closed after it.
struct DirectClient {
    SystemProxy noProxy;
    ~DirectClient() { closeFetchContext(); }
};

// Fetches from the row's server and checks what came back. Returns why the row could not
// run (its server could not listen on ::1), or nothing when it ran; throws when a server
// on 127.0.0.1 cannot listen.
std::optional<std::string> fetchFromHostile(const Hostile& row) {
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<NeverAcceptingPort> silent;
    std::string address;
    if (row.address == "never-accepting") {
        silent = std::make_unique<NeverAcceptingPort>();
        address = "http://127.0.0.1:" + std::to_string(silent->port()) + "/v/1.shtml";
    } else {
        try {
            server = std::make_unique<LoopbackServer>(row.family);
        } catch (const std::runtime_error& error) {
            if (row.family == LoopbackServer::Family::IPv6) {
                return std::string(error.what()); // no ::1 here
            }
            throw;
        }
        row.script(*server);
        address = replaced(replaced(row.address, "{origin}", server->origin()), "{port}",
                           std::to_string(server->port()));
    }
    // A slow row's time-outs lie far below a desktop client's minute, so it ends in seconds.
    const FetchTimeouts timeouts = row.slow ? FetchTimeouts{2, 2} : FetchTimeouts{};

    const long long rssBefore = statusKiB("VmRSS");
    resetPeakRss();
    const auto started = std::chrono::steady_clock::now();
    // As the click does it: the body, then the page text made from it in place. Only a
    // small body is kept aside as well, to be compared.
    FetchResult result = fetchPage(address, timeouts);
    Bytes body = std::move(result.body);
    const Bytes fetched = body.size() <= mebibyte ? body : Bytes();
    const size_t fetchedSize = body.size();
    const Text text = bytesToText(std::move(body));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long long peak = statusKiB("VmHWM");
    MESSAGE(row.name << ": " << fetchedSize << " bytes in " << seconds << " s, "
                     << std::string(fetchEndName(result.end)));

    // It returned; with the time-outs as they stand, long before a minute.
    CHECK(seconds < 45);

    switch (row.outcome) {
    case Outcome::Exact:
        CHECK(fetched == row.body);
        CHECK(text == row.body);
        break;
    case Outcome::Part: {
        INFO("fetched: " << fetched);
        CHECK(fetched.starts_with(row.early));
        CHECK(row.body.starts_with(fetched));
        CHECK(fetched.size() < row.body.size());
        CHECK(text == fetched);
        break;
    }
    case Outcome::Begins: {
        INFO("fetched: " << fetched);
        CHECK(fetched.starts_with(row.early));
        break;
    }
    case Outcome::Within:
        CHECK(fetched.size() > 0);
        CHECK(row.body.find(fetched) != std::string::npos);
        break;
    case Outcome::WholeOrEmpty: {
        const uint64_t whole = hugePieces * mebibyte;
        MESSAGE("resident before " << rssBefore << " KiB, peak " << peak
                                   << " KiB (the body: " << whole / 1024 << " KiB)");
        if (fetchedSize == 0) {
            CHECK(text.size() == 0);
            CHECK(std::string(fetchEndName(result.end)) == "OutOfMemory");
            MESSAGE("the 1 GiB body did not fit in memory: empty result");
            break;
        }
        REQUIRE(static_cast<uint64_t>(fetchedSize) == whole);
        REQUIRE(static_cast<uint64_t>(text.size()) == whole);
        const std::string piece = patternedBytes(mebibyte);
        uint64_t wrongPieces = 0;
        for (uint64_t i = 0; i < hugePieces; ++i) {
            wrongPieces += std::string_view(text).substr(i * mebibyte, mebibyte) == piece ? 0 : 1;
        }
        CHECK(wrongPieces == 0);
        if (peak < 0 || rssBefore < 0) {
            MESSAGE("no memory figures on this system: the peak is not checked");
            break;
        }
        // The body is held once, and becomes the page text without a copy: at the peak,
        // the body and the room one growth step needs while it is moved, never two whole
        // copies.
        const long long wholeKiB = static_cast<long long>(whole / 1024);
        INFO("peak grew by " << peak - rssBefore << " KiB");
        CHECK(peak - rssBefore < wholeKiB * 7 / 4);
        break;
    }
    }
    if (row.otherEnd && result.end == *row.otherEnd) {
        MESSAGE("ended as " << fetchEndName(*row.otherEnd) << ", which this row allows");
    } else {
        CHECK(std::string(fetchEndName(result.end)) == std::string(fetchEndName(row.end)));
    }
    if (server && row.requests >= 0) {
        CHECK(static_cast<int>(server->requests().size()) == row.requests);
    }
    return std::nullopt;
}

} // namespace

TEST_CASE("whatever the server does, the fetch returns with the page, a part, or nothing") {
    for (const Hostile& row : hostileServers()) {
        if (row.family != LoopbackServer::Family::IPv4) {
            continue; // the IPv6 rows can be missing here, and skip on their own
        }
        SUBCASE(row.name.c_str()) {
            DirectClient direct;
            // A server on 127.0.0.1 that cannot listen throws, and fails the row.
            fetchFromHostile(row);
        }
    }
}

TEST_CASE("the fetch over IPv6 loopback gives the page") {
    for (const Hostile& row : hostileServers()) {
        if (row.family != LoopbackServer::Family::IPv6) {
            continue;
        }
        SUBCASE(row.name.c_str()) {
            DirectClient direct;
            const std::optional<std::string> notRun = fetchFromHostile(row);
            if (notRun) {
                const std::string reason = "no IPv6 loopback here: " + *notRun;
                MORVANE_SKIP(reason.c_str());
            }
        }
    }
}

// The 1 GiB body in a process that may not map that much more memory: the fetch gives
// up cleanly with an empty result (in a child process, whose address space is limited).
TEST_CASE("a body beyond the memory there is gives an empty result") {
#if defined(_WIN32)
    MORVANE_SKIP("no limit on a child process's address space on this system");
#else
#if defined(__SANITIZE_ADDRESS__)
    MORVANE_SKIP("the address sanitizer needs more address space than such a limit leaves");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    MORVANE_SKIP("the address sanitizer needs more address space than such a limit leaves");
#endif
#endif
    DirectClient direct;
    LoopbackServer server;
    server.setReply(hugeReply());
    const std::string address = server.origin() + "/v/1.shtml";
    const long long mappedKiB = statusKiB("VmSize");
    REQUIRE(mappedKiB > 0);

    const pid_t child = fork();
    REQUIRE(child >= 0);
    if (child == 0) {
        // Room for 384 MiB more than is mapped now: far less than the body.
        const auto limit = static_cast<rlim_t>(mappedKiB * 1024 + 384 * mebibyte);
        const rlimit addressSpace{limit, limit};
        if (setrlimit(RLIMIT_AS, &addressSpace) != 0) {
            _exit(3);
        }
        const FetchResult fetched = fetchPage(address);
        if (fetched.body.empty() && fetched.end != FetchEnd::OutOfMemory) {
            _exit(4);
        }
        _exit(fetched.body.empty() ? 0 : fetched.body.size() == hugePieces * mebibyte ? 1 : 2);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL("the fetch in the limited process did not return");
    }
    REQUIRE_MESSAGE(WIFEXITED(status), "the limited process crashed");
    // 0: empty; 1: the whole body after all; 2: a part; 3: no limit could be set; 4: empty,
    // but the end said something else than that memory ran out.
    CHECK(WEXITSTATUS(status) == 0);
#endif
}
