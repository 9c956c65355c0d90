// The operating system beneath the program, on Linux.

#include "os/system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/openat2.h>
#include <net/if.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace os {

namespace {

// Closes `fd` and reports whether that worked; EINTR on close still releases the
// descriptor on Linux, so it is not retried (a retry could close someone else's).
bool closeFile(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Opens `name` beneath the directory `directoryFd` one component at a time: every
// directory on the way is opened without following a symbolic link, and the last
// component with `flags` (which hold O_NOFOLLOW). For systems without openat2. Fails with
// EXDEV for a way out (".." or an absolute name) and ELOOP for a link on the way.
int openComponentByComponent(int directoryFd, std::string_view name, int flags, mode_t mode) {
    if (name.empty() || name.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    int at = directoryFd;
    const auto leave = [&at, directoryFd] {
        if (at != directoryFd) {
            closeFile(at);
        }
    };
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string segment(name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (segment == "..") {
            leave();
            errno = EXDEV;
            return -1;
        }
        if (slash == std::string_view::npos) {
            // A name ending in "/" has an empty last segment: it names a directory.
            const int fd =
                segment.empty() ? (errno = EISDIR, -1) : ::openat(at, segment.c_str(), flags, mode);
            const int saved = errno;
            leave();
            errno = saved;
            return fd;
        }
        start = slash + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        const int next =
            ::openat(at, segment.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        leave();
        if (next < 0) {
            return -1;
        }
        // With O_PATH, O_NOFOLLOW may hand back the link itself: only a real directory
        // goes on.
        struct stat info {};
        if (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode)) {
            const int error = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
            closeFile(next);
            errno = error;
            return -1;
        }
        at = next;
    }
}

// Opens `name` beneath the directory `directoryFd`, refusing every path that would leave
// it through ".." or an absolute name (EXDEV) and every symbolic link on the way (ELOOP);
// -1 with errno on failure.
int openBeneath(int directoryFd, const char* name, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, directoryFd, name, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    // ENOSYS: a kernel without openat2. EPERM: a sandbox whose system call filter does not
    // know it; the walk below is as strict, so where the refusal was real it fails too.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<int>(fd);
    }
    return openComponentByComponent(directoryFd, name, flags, mode);
}

constexpr const char* openerName = "xdg-open";

// The places to try for the opener, in the order the shell would search PATH: an empty
// entry stands for the working directory, and with no PATH at all the usual default is
// used. Built before forking, because between fork and exec only async-signal-safe calls
// are allowed (execvp may allocate; execve does not).
std::vector<std::string> openerCandidates() {
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        std::string directory =
            path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (directory.empty()) {
            candidates.emplace_back(openerName);
        } else {
            if (directory.back() != '/') {
                directory.push_back('/');
            }
            candidates.push_back(directory + openerName);
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return candidates;
}

// Every descriptor from 3 up but `keep` is closed in the opener, whether or not its owner
// asked for close-on-exec: the opener gets standard input, output and error and nothing
// else (`keep` is close-on-exec itself).
void closeInheritedDescriptors(int keep, int highestPossible) {
    const auto lastBeforeKeep = static_cast<unsigned>(keep - 1);
    if ((keep == 3 || ::close_range(3, lastBeforeKeep, 0) == 0) &&
        ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0) {
        return;
    }
    for (int fd = 3; fd <= highestPossible; ++fd) {
        if (fd != keep) {
            ::close(fd);
        }
    }
}

// Runs in the grandchild: only async-signal-safe calls from here on. When no candidate
// could be started, the last error goes to `report` (close-on-exec: a started opener
// closes it without a word).
[[noreturn]] void execOpener(const std::vector<const char*>& paths, char* const* argv, int report,
                             int highestDescriptor) {
    // Ignored signals and a blocked mask would otherwise pass through exec.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    closeInheritedDescriptors(report, highestDescriptor);
    for (const char* path : paths) {
        ::execve(path, argv, environ);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
    ::_exit(127);
}

} // namespace

std::optional<std::string> programDirectory() {
    try {
        std::string path(256, '\0');
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
            if (length < 0) {
                return std::nullopt;
            }
            if (static_cast<size_t>(length) < path.size()) {
                path.resize(static_cast<size_t>(length));
                break;
            }
            // The link may have been cut short: try again with more room.
            path.resize(path.size() * 2);
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        path.resize(slash);
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

char pathSeparator() {
    return '/';
}

std::size_t longestPath() {
    return PATH_MAX;
}

bool staysInsideDirectory(std::string_view relativeName) {
    if (relativeName.empty() || relativeName.front() == '/') {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = relativeName.find('/', start);
        const std::string_view segment = relativeName.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

WriteResult writeFileBeneath(const std::string& directory, const std::string& name,
                             std::string_view bytes) {
    // The name ends at its first zero byte, as every path the kernel takes.
    const char* relative = name.c_str();
    if (relative[0] == '\0') {
        return WriteResult::Refused;
    }
    const char* base = directory.c_str()[0] != '\0' ? directory.c_str() : "/";
    const int directoryFd = ::open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) {
        return WriteResult::Failed;
    }
    // No O_TRUNC here: the file is emptied only once the lock is ours, so a program that
    // holds a lock on it finds its content unchanged. O_NOFOLLOW refuses a final component
    // that is a symbolic link; O_NONBLOCK keeps a FIFO without a reader from hanging the
    // open (ENXIO) and changes nothing for a regular file.
    const int fd = openBeneath(directoryFd, relative,
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    const int openError = errno;
    closeFile(directoryFd);
    if (fd < 0) {
        return openError == EXDEV || openError == ELOOP ? WriteResult::Refused
                                                        : WriteResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        closeFile(fd);
        return WriteResult::Failed;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Someone else holds the file: leave it as it is.
        closeFile(fd);
        return WriteResult::Failed;
    }
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes.data(), bytes.size());
    // Closing the descriptor also drops the lock.
    ok = closeFile(fd) && ok;
    return ok ? WriteResult::Written : WriteResult::Failed;
}

std::optional<std::string> systemProxy() {
    // The variables curl takes its proxy from (all_proxy also in capitals).
    for (const char* variable : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return std::string(value);
        }
    }
    return std::nullopt;
}

bool networkConnectionUp() {
    if (systemProxy()) {
        return true;
    }
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool up = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !up; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        up = (flags & IFF_LOOPBACK) == 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    }
    ::freeifaddrs(interfaces);
    return up;
}

OpenResult startOpener(const std::string& webAddress) {
    try {
        const std::vector<std::string> candidates = openerCandidates();
        std::vector<const char*> paths;
        paths.reserve(candidates.size());
        for (const std::string& candidate : candidates) {
            paths.push_back(candidate.c_str());
        }
        std::string program(openerName);
        std::string argument(webAddress.c_str());
        char* argv[] = {program.data(), argument.data(), nullptr};

        rlimit limit{};
        int highestDescriptor = 1023;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            highestDescriptor =
                limit.rlim_cur > 65536 ? 65535 : static_cast<int>(limit.rlim_cur) - 1;
        }

        // The opener's exec reports through this pipe: end of file when it started (the
        // write end is close-on-exec), an error number when no candidate could be run.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return OpenResult::NotStarted;
        }

        // Two forks: the middle process starts a new session, forks the opener, waits only
        // for its exec and ends, so the opener is adopted by init and never becomes our
        // zombie, and we wait only for the middle process, never for the opener.
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            const pid_t grandchild = ::_Fork();
            if (grandchild == 0) {
                execOpener(paths, argv, report[1], highestDescriptor);
            }
            ::close(report[1]);
            if (grandchild < 0) {
                ::_exit(1);
            }
            int error = 0;
            ssize_t got;
            do {
                got = ::read(report[0], &error, sizeof error);
            } while (got < 0 && errno == EINTR);
            ::_exit(got == 0 ? 0 : 1);
        }
        closeFile(report[1]);
        closeFile(report[0]);
        if (child < 0) {
            return OpenResult::NotStarted;
        }
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0
                   ? OpenResult::Started
                   : OpenResult::NotStarted;
    } catch (...) {
        return OpenResult::NotStarted;
    }
}

} // namespace os
