// Handing an address to the desktop's opener: a stand-in opener on PATH records what it
// was given and how it was started, and stays alive until it is released.

#include "actions/desktop_open.h"
#include "support/core_test.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to 30 seconds for `path` to appear.
bool appears(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Processes whose parent is this process, as "pid state" for the failure message.
std::string childrenOfThisProcess() {
    std::string children;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readAll(entry.path() / "stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 > stat.size()) {
            continue;
        }
        // After "pid (name) " come the state and the parent's pid.
        const std::string fields = stat.substr(nameEnd + 2);
        const std::size_t blank = fields.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        const std::string state = fields.substr(0, blank);
        const std::string parent =
            fields.substr(blank + 1, fields.find(' ', blank + 1) - blank - 1);
        if (parent == self) {
            children += (children.empty() ? "" : ", ") + pid + " " + state;
        }
    }
    return children;
}

// The stand-in opener first on PATH, the working directory in a folder of its own, and a
// descriptor open without close-on-exec; all put back when the value goes.
class StandInOpener {
public:
    StandInOpener() {
        REQUIRE(fs::create_directory(bin));
        REQUIRE(fs::create_directory(record));
        REQUIRE(fs::create_directory(work));

        // The stand-in records how many arguments it got and each one's bytes, its
        // session, and the descriptors a program it starts inherits; then it stays alive
        // until the test releases it, so that a caller that waited for it would be seen.
        const std::string script = "#!/bin/sh\n"
                                   "rec='" +
                                   record.string() +
                                   "'\n"
                                   "i=1\n"
                                   "for a in \"$@\"; do printf '%s' \"$a\" > \"$rec/arg$i\"; "
                                   "i=$((i+1)); done\n"
                                   "awk '{print $6}' /proc/$$/stat > \"$rec/session\"\n"
                                   "ls -l /proc/self/fd/ > \"$rec/fds\" 2>&1\n"
                                   "printf '%s' \"$#\" > \"$rec/count.part\"\n"
                                   "mv \"$rec/count.part\" \"$rec/count\"\n"
                                   "n=0\n"
                                   "while [ ! -e \"$rec/release\" ] && [ $n -lt 1200 ]; do "
                                   "sleep 0.05; n=$((n+1)); done\n"
                                   ": > \"$rec/finished\"\n";
        const fs::path opener = bin / "xdg-open";
        std::ofstream(opener, std::ios::binary) << script;
        REQUIRE(::chmod(opener.c_str(), 0750) == 0);

        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
        // A command line run through a shell would create its files here.
        savedCurrent = fs::current_path();
        fs::current_path(work);
        // A descriptor opened without close-on-exec: the opener must not inherit it.
        leakMarker = ::open((dir.path() / "leak-marker").c_str(), O_WRONLY | O_CREAT, 0644);
        REQUIRE(leakMarker >= 0);
    }

    ~StandInOpener() {
        // An opener still waiting is let go before its folder goes.
        std::ofstream(record / "release").flush();
        if (leakMarker >= 0) {
            ::close(leakMarker);
        }
        ::setenv("PATH", savedPath.c_str(), 1);
        std::error_code ignored;
        fs::current_path(savedCurrent, ignored);
    }

    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    TemporaryFolder dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path record = dir.path() / "record";
    const fs::path work = dir.path() / "work";

private:
    std::string savedPath;
    fs::path savedCurrent;
    int leakMarker = -1;
};

} // namespace

TEST_CASE("the address goes to the opener as one argument, detached and unwaited") {
    struct Row {
        const char* name;
        std::string text;
        std::string argument;
    };
    const std::string address = "http://media.morvane.test:8080/v/abc.flv";
    const std::string gbk = "http://x/\xc4\xe3\xba\xc3 \xca\xc0\xbd\xe7";
    const Row rows[] = {
        {"address", address, address},
        {"GBK bytes", gbk, gbk},
        {"command separator", "http://x/a; touch PWNED", "http://x/a; touch PWNED"},
        {"command substitution", "http://x/$(touch PWNED)", "http://x/$(touch PWNED)"},
        {"backquotes", "https://x/`touch PWNED`", "https://x/`touch PWNED`"},
        {"quotes and blank", "HTTPS://x' \"y", "HTTPS://x' \"y"},
        {"text ends at its first zero byte", "http://abc\0def"s, "http://abc"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            StandInOpener opener;
            const fs::path& record = opener.record;

            CHECK(openWebAddress(row.text) == OpenOutcome::Started);

            // The opener cannot finish before it is released, so having returned here
            // proves the call did not wait for it.
            CHECK(!fs::exists(record / "finished"));
            CHECK(childrenOfThisProcess() == "");

            REQUIRE(appears(record / "count"));
            CHECK(readAll(record / "count") == "1");
            CHECK(readAll(record / "arg1") == row.argument);

            const std::string session = readAll(record / "session");
            REQUIRE(!session.empty());
            CHECK_MESSAGE(std::stol(session) != long(::getsid(0)),
                          "the opener runs in the caller's session");

            const std::string descriptors = readAll(record / "fds");
            CHECK(descriptors.find("/proc/") != std::string::npos);
            CHECK_MESSAGE(descriptors.find("leak-marker") == std::string::npos, descriptors);

            CHECK(!fs::exists(opener.work / "PWNED"));
            CHECK(!fs::exists(opener.dir.path() / "PWNED"));
            CHECK(!fs::exists(record / "PWNED"));

            std::ofstream(record / "release").flush();
            REQUIRE(appears(record / "finished"));
            CHECK(childrenOfThisProcess() == "");
        }
    }
}

TEST_CASE("without an opener on PATH nothing is started") {
    StandInOpener opener;
    TemporaryFolder empty;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", empty.bytes().c_str(), 1);

    const OpenOutcome outcome = openWebAddress("http://media.morvane.test:8080/v/abc.flv");

    ::setenv("PATH", path.c_str(), 1);
    CHECK(outcome == OpenOutcome::NotStarted);
    CHECK(childrenOfThisProcess() == "");
    CHECK(fs::is_empty(opener.record));
    CHECK(fs::is_empty(opener.work));
}
