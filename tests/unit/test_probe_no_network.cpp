// The probe on a machine with no network connection, only loopback: it must give 0
// without sending anything. The case runs in a child process inside a network namespace
// of its own (as root directly, otherwise inside a user namespace too), because the
// machine running the tests normally has an interface up. Where no namespace can be
// made the case is skipped, and CTest reports it as not run.
#include "app/probe.h"
#include "support/core_test.h"
#include "support/loopback_server.h"
#include "support/network_helpers.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int cannotIsolate = 77;

bool writeFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// Enters a new network namespace; unprivileged users map themselves to root of a new
// user namespace first, which gives the rights over the network namespace it owns.
bool enterOwnNetworkNamespace() {
    if (unshare(CLONE_NEWNET) == 0) {
        return true;
    }
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 &&
           writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + uid + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// A new namespace's loopback is down; the loopback server needs it up.
bool bringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return up;
}

// Runs `body` in a child process inside a network namespace that holds only loopback.
// Returns the child's exit code: cannotIsolate when no such namespace can be made.
int inNamespaceWithOnlyLoopback(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (!enterOwnNetworkNamespace() || !bringLoopbackUp()) {
            _exit(cannotIsolate);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool connectsTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

} // namespace

TEST_CASE("with only loopback the probe gives 0 and sends nothing") {
    // Distinct exit codes tell which expectation failed in the child.
    enum Outcome { Passed = 0, NetworkSeenUp, ProbeSucceeded, RequestSent, LoopbackDead };
    ProxyEnvironmentCleared environment;
    const int outcome = inNamespaceWithOnlyLoopback([] {
        if (networkConnectionUp()) {
            return int(NetworkSeenUp);
        }
        LoopbackServer server;
        server.setReply({httpResponse(200, "ok"), ScriptedReply::End::Close});
        if (probeAddress(server.origin() + "/connecttest.txt") != 0) {
            return int(ProbeSucceeded);
        }
        if (!server.requests().empty()) {
            return int(RequestSent);
        }
        // The server was reachable all along: the probe chose not to ask it.
        return connectsTo(server.port()) ? int(Passed) : int(LoopbackDead);
    });
    if (outcome == cannotIsolate) {
        MORVANE_SKIP("this machine cannot make a network namespace");
    }
    CHECK_MESSAGE(outcome != NetworkSeenUp, "only loopback, yet a network connection counts as up");
    CHECK_MESSAGE(outcome != ProbeSucceeded, "the probe reported the Internet reachable");
    CHECK_MESSAGE(outcome != RequestSent, "the probe sent a request with no network");
    CHECK_MESSAGE(outcome != LoopbackDead, "loopback did not work inside the namespace");
    CHECK(outcome == int(Passed));
}
