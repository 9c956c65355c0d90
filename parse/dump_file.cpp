#include "parse/dump_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// component with `flags` (which hold O_NOFOLLOW). For systems without openat2.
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
            closeFile(next);
            errno = ENOTDIR;
            return -1;
        }
        at = next;
    }
}

// Opens `name` beneath the directory `directoryFd`, refusing every path that would leave
// it through ".." or an absolute name and every symbolic link on the way; -1 with errno
// on failure.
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

} // namespace

Text programDirectory() {
    try {
        Text path(256, '\0');
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
            if (length < 0) {
                return Text();
            }
            if (static_cast<size_t>(length) < path.size()) {
                path.resize(static_cast<size_t>(length));
                break;
            }
            // The link may have been cut short: try again with more room.
            path.resize(path.size() * 2);
        }
        const size_t slash = path.rfind('/');
        if (slash == Text::npos) {
            return Text();
        }
        path.resize(slash);
        return path;
    } catch (...) {
        return Text();
    }
}

bool writeWholeFile(const Text& directory, const Text& name, const Bytes& bytes) {
    const char* relative = name.c_str();
    if (relative[0] == '\0') {
        return false;
    }
    const char* base = directory.c_str()[0] != '\0' ? directory.c_str() : "/";
    const int directoryFd = ::open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) {
        return false;
    }
    // No O_TRUNC here: the file is emptied only once the lock is ours, so a program that
    // holds a lock on it finds its content unchanged. O_NOFOLLOW refuses a final component
    // that is a symbolic link; O_NONBLOCK keeps a FIFO without a reader from hanging the
    // open (ENXIO) and changes nothing for a regular file.
    const int fd = openBeneath(directoryFd, relative,
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    closeFile(directoryFd);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        closeFile(fd);
        return false;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Someone else holds the file: leave it as it is.
        closeFile(fd);
        return false;
    }
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes.data(), bytes.size());
    // Closing the descriptor also drops the lock.
    ok = closeFile(fd) && ok;
    return ok;
}

bool staysInsideDirectory(const Text& relativeName) {
    const std::string_view name = textView(relativeName);
    if (name.empty() || name.front() == '/') {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(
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
