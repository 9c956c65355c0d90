// The dump's file on a real file system in a temporary folder: the bytes written, the
// names refused, the links never followed (with the kernel's openat2, and without it as on
// an older kernel or in a sandbox that refuses it), a file another program holds, and the
// folder the program runs from.

#include "parse/dump_file.h"
#include "support/core_test.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <map>
#include <string>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Reads a file through its raw byte name, so that names that are not UTF-8 work too.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Every entry below `root` with its content (files) or its kind, for before/after checks.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        std::string value;
        if (fs::is_symlink(status)) {
            value = "link:" + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            value = "dir";
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(entry.path(), std::ios::binary);
            value = in ? "file:" + std::string(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>())
                       : "file?";
        } else {
            value = "other";
        }
        entries.emplace(entry.path().string(), value);
    }
    return entries;
}

// The outcome of a write in a child process whose openat2 is taken away.
enum class ChildWrite { NotWritten = 0, Written = 1, NoFilter = 3, WentWrong = -1 };

// Runs `write` in a child process whose kernel calls to openat2 fail with `error`: ENOSYS
// as on a kernel without it, EPERM as in a sandbox whose filter does not know it.
// NoFilter when this system lets no process install a seccomp filter.
ChildWrite withoutOpenat2(int error, const std::function<bool()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(3);
        }
        open_how how{};
        how.flags = O_RDONLY;
        if (::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) >= 0 || errno != error) {
            ::_exit(4);
        }
        ::_exit(write() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return ChildWrite::WentWrong;
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        return ChildWrite::NotWritten;
    case 1:
        return ChildWrite::Written;
    case 3:
        return ChildWrite::NoFilter;
    default:
        return ChildWrite::WentWrong;
    }
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A fresh temporary folder for each case, with the entries the cases share: a
// subdirectory, a regular file and a FIFO.
struct DumpFolder {
    TemporaryFolder folder;
    const std::string root = folder.bytes();

    DumpFolder() {
        REQUIRE(fs::create_directory(folder.path() / "sub"));
        std::ofstream(folder.path() / "plain", std::ios::binary) << "plain content";
        REQUIRE(::mkfifo(at("pipe.txt").c_str(), 0644) == 0);
    }

    std::string at(const std::string& relative) const { return root + "/" + relative; }
};

// Symbolic links anywhere on the way are never followed, out of the directory or within
// it; a real subdirectory still receives the file. `openat2Error` 0 writes with the
// kernel's own openat2; otherwise the write runs where openat2 fails with that error.
void linksOnTheWayAreNotFollowed(int openat2Error) {
    if (openat2Error != 0 &&
        withoutOpenat2(openat2Error, [] { return false; }) == ChildWrite::NoFilter) {
        MORVANE_SKIP("this system lets no process install a seccomp filter");
    }
    struct Row {
        const char* name;
        std::string relative;
        std::string landsAt; // empty: nothing is written
    };
    const Row rows[] = {
        {"real subdirectory", "sub/x.txt", "sub/x.txt"},
        {"dot and empty segments", "./sub//./x.txt", "sub/x.txt"},
        {"link to a folder outside", "out/x.txt", ""},
        {"link to a folder outside, below a real one", "sub/out/x.txt", ""},
        {"relative link out", "up/x.txt", ""},
        {"link to a folder inside", "in/x.txt", ""},
        {"link as the last component", "sub/last.txt", ""},
        {"parent segment", "sub/../../x.txt", ""},
        {"name ending in a separator", "sub/", ""},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            DumpFolder dir;
            TemporaryFolder outside;
            const std::string away = outside.bytes();
            REQUIRE(::symlink(away.c_str(), dir.at("out").c_str()) == 0);
            REQUIRE(::symlink(away.c_str(), dir.at("sub/out").c_str()) == 0);
            REQUIRE(::symlink(("../" + outside.path().filename().string()).c_str(),
                              dir.at("up").c_str()) == 0);
            REQUIRE(::symlink("sub", dir.at("in").c_str()) == 0);
            REQUIRE(::symlink((away + "/last.txt").c_str(), dir.at("sub/last.txt").c_str()) == 0);
            const auto before = snapshot(dir.folder.path());

            const auto write = [&] { return writeWholeFile(dir.root, row.relative, "dump\r\n"); };
            const ChildWrite written =
                openat2Error == 0 ? (write() ? ChildWrite::Written : ChildWrite::NotWritten)
                                  : withoutOpenat2(openat2Error, write);

            CHECK_MESSAGE(written != ChildWrite::WentWrong,
                          "openat2 could not be taken away in a child process");
            CHECK(written != ChildWrite::NoFilter);
            CHECK((written == ChildWrite::Written) == !row.landsAt.empty());
            CHECK(fs::is_empty(outside.path()));
            auto after = snapshot(dir.folder.path());
            if (!row.landsAt.empty()) {
                const auto landed = after.find(dir.at(row.landsAt));
                CHECK(landed != after.end());
                if (landed != after.end()) {
                    CHECK(landed->second == "file:dump\r\n");
                    after.erase(landed);
                }
            }
            CHECK(after == before);
        }
    }
}

} // namespace

TEST_CASE("the file holds exactly the bytes given") {
    struct Row {
        const char* name;
        std::string fileName;
        std::string bytes;
        std::string writtenAs;
    };
    const Row rows[] = {
        {"plain", "TD.txt", "T", "TD.txt"},
        {"binary with CR LF, high bytes and a zero", "bin.txt",
         "T\xe4\xb8\xad"
         "D\r\nS\r\n\0after zero\xff\x80\r\n"s,
         "bin.txt"},
        {"empty content gives an empty file", "empty.txt", "", "empty.txt"},
        {"name with GBK bytes, not UTF-8", "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7.txt", "x\r\n",
         "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7.txt"},
        {"name ends at its first zero byte", "cut.txt\0ignored"s, "c", "cut.txt"},
        {"only the extension", ".txt", "e", ".txt"},
        {"into an existing subdirectory", "sub/inner.txt", "s\r\n", "sub/inner.txt"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            DumpFolder dir;
            CHECK(writeWholeFile(dir.root, row.fileName, row.bytes));

            const std::string written = dir.at(row.writtenAs);
            CHECK(existsNoFollow(written));
            CHECK(readBytes(written) == row.bytes);

            struct stat info {};
            CHECK(::stat(written.c_str(), &info) == 0);
            CHECK(S_ISREG(info.st_mode));
            CHECK((info.st_mode & 0777) == (0666 & ~currentUmask()));
        }
    }
}

TEST_CASE("a longer file is cut to the new content") {
    DumpFolder dir;
    const std::string name = dir.at("again.txt");
    REQUIRE(writeWholeFile(dir.root, "again.txt", std::string(4096, 'L')));
    REQUIRE(writeWholeFile(dir.root, "again.txt", "short\r\n"));
    CHECK(readBytes(name) == "short\r\n");
    REQUIRE(writeWholeFile(dir.root, "again.txt", std::string()));
    CHECK(readBytes(name) == "");
    CHECK(existsNoFollow(name));
}

TEST_CASE("an empty name touches nothing") {
    DumpFolder dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.folder.path());
    const auto before = snapshot(dir.folder.path());
    const bool emptyWritten = writeWholeFile(dir.root, Text(), "x");
    // A name whose first byte is zero is empty as a text.
    const bool zeroWritten = writeWholeFile(dir.root, Text("\0x.txt", 6), "x");
    const auto after = snapshot(dir.folder.path());
    fs::current_path(previous);
    CHECK(!emptyWritten);
    CHECK(!zeroWritten);
    CHECK(after == before);
}

// Names the file system refuses, even to root: nothing is created or changed.
TEST_CASE("a name the file system refuses changes nothing") {
    struct Row {
        const char* name;
        std::string fileName;
    };
    const Row rows[] = {
        {"directory that does not exist", "missing/x.txt"},
        {"nested directories that do not exist", "a/b/c.txt"},
        {"name of an existing directory", "sub"},
        {"path through a regular file", "plain/x.txt"},
        {"component longer than the system allows", std::string(300, 'n') + ".txt"},
        {"FIFO without a reader", "pipe.txt"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            DumpFolder dir;
            const auto before = snapshot(dir.folder.path());
            CHECK(!writeWholeFile(dir.root, row.fileName, "must not land\r\n"));
            CHECK(snapshot(dir.folder.path()) == before);
        }
    }
}

TEST_CASE("a symbolic link as the name is not followed") {
    struct Row {
        const char* name;
        bool targetExists;
    };
    const Row rows[] = {
        {"link to an existing file", true},
        {"dangling link", false},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            DumpFolder dir;
            TemporaryFolder outside;
            const std::string target = outside.bytes() + "/target.txt";
            if (row.targetExists) {
                std::ofstream(target, std::ios::binary) << "target keeps this";
            }
            REQUIRE(::symlink(target.c_str(), dir.at("link.txt").c_str()) == 0);

            CHECK(!writeWholeFile(dir.root, "link.txt", "overwritten"));

            if (row.targetExists) {
                CHECK(readBytes(target) == "target keeps this");
            } else {
                CHECK(!existsNoFollow(target));
            }
            struct stat info {};
            REQUIRE(::lstat(dir.at("link.txt").c_str(), &info) == 0);
            CHECK(S_ISLNK(info.st_mode));
        }
    }
}

TEST_CASE("links on the way are not followed with the kernel's openat2") {
    linksOnTheWayAreNotFollowed(0);
}

TEST_CASE("links on the way are not followed on a kernel without openat2") {
    linksOnTheWayAreNotFollowed(ENOSYS);
}

TEST_CASE("links on the way are not followed where a sandbox refuses openat2") {
    linksOnTheWayAreNotFollowed(EPERM);
}

// A program that holds a lock on the file finds it unchanged; once the lock is gone the
// write goes through.
TEST_CASE("a file another program holds is left alone") {
    DumpFolder dir;
    const std::string name = dir.at("held.txt");
    REQUIRE(writeWholeFile(dir.root, "held.txt", "first content"));
    const int holder = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(holder >= 0);
    REQUIRE(::flock(holder, LOCK_EX) == 0);

    const bool whileHeld = writeWholeFile(dir.root, "held.txt", "second");
    const std::string contentWhileHeld = readBytes(name);
    ::close(holder);

    CHECK(!whileHeld);
    CHECK(contentWhileHeld == "first content");
    CHECK(writeWholeFile(dir.root, "held.txt", "second"));
    CHECK(readBytes(name) == "second");
}

TEST_CASE("staysInsideDirectory tells a name inside the folder from one that leaves it") {
    struct Row {
        const char* name;
        std::string relative;
        bool inside;
    };
    const Row rows[] = {
        {"plain name", "T.txt", true},
        {"subdirectory", "a/b.txt", true},
        {"parent", "../x.txt", false},
        {"down then up twice", "a/../../x", false},
        {"down then up", "a/../x", false},
        {"ends in parent", "a/..", false},
        {"parent alone", "..", false},
        {"dots starting a name", "..txt", true},
        {"three dots", "...", true},
        {"dots ending a name", "a../b..", true},
        {"extension only", ".txt", true},
        {"current directory segment", "./x", true},
        {"absolute", "/etc/x", false},
        {"empty", "", false},
        {"empty before a zero byte", "\0../x"s, false},
        {"parent after a zero byte is not part of it", "x\0/../y"s, true},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(staysInsideDirectory(row.relative) == row.inside);
        }
    }
}

TEST_CASE("programDirectory is the folder of the running executable") {
    const std::optional<Text> directory = programDirectory();
    REQUIRE(directory.has_value());
    REQUIRE(!directory->empty());
    CHECK(directory->front() == '/');
    CHECK(directory->back() != '/');
    // The name this program was started by, as the kernel handed it over, made absolute.
    const auto* startedAs = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    REQUIRE(startedAs != nullptr);
    const fs::path executable = fs::canonical(startedAs);
    CHECK(*directory == executable.parent_path().string());
    CHECK(fs::exists(fs::path(*directory) / executable.filename()));
}
