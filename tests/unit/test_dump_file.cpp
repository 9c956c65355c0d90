#include "parse/dump_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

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
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray value;
        if (info.isSymLink()) {
            value = "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            value = "dir";
        } else if (info.isFile()) {
            QFile file(path);
            value = file.open(QIODevice::ReadOnly) ? "file:" + file.readAll() : "file?";
        } else {
            value = "other";
        }
        entries.insert(path, value);
    }
    return entries;
}

// Runs `write` in a child process whose kernel calls to openat2 fail with `error`: ENOSYS
// as on a kernel without it, EPERM as in a sandbox whose filter does not know it. Its
// result (0 or 1), 3 when this system lets no process install a seccomp filter, or -1
// when the child went wrong otherwise.
int withoutOpenat2(int error, const std::function<bool()>& write) {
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
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        (WEXITSTATUS(status) > 1 && WEXITSTATUS(status) != 3)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

class TestDumpFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::string root;

    std::string at(const std::string& relative) const { return root + "/" + relative; }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        root = localPath(dir->path());
        // Fixtures shared by the cases: a subdirectory, a regular file, a FIFO.
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        QFile plain(dir->path() + "/plain");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("plain content");
        plain.close();
        QCOMPARE(::mkfifo(at("pipe.txt").c_str(), 0644), 0);
    }

    // QTemporaryDir cannot remove a file whose name is not UTF-8 (the GBK row): remove
    // the folder by its bytes.
    void cleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        dir.reset();
    }

    void writesExactBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("writtenAs");

        QTest::newRow("plain") << QByteArray("TD.txt") << QByteArray("T") << QByteArray("TD.txt");
        static const char binaryBytes[] = "T\xe4\xb8\xad"
                                          "D\r\nS\r\n\0after zero\xff\x80\r\n";
        const QByteArray binary(binaryBytes, sizeof binaryBytes - 1);
        QTest::newRow("binary with CR LF, high bytes and a zero")
            << QByteArray("bin.txt") << binary << QByteArray("bin.txt");
        QTest::newRow("empty content gives an empty file")
            << QByteArray("empty.txt") << QByteArray() << QByteArray("empty.txt");
        QTest::newRow("name with GBK bytes, not UTF-8")
            << QByteArray("\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7.txt") << QByteArray("x\r\n")
            << QByteArray("\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7.txt");
        QTest::newRow("name ends at its first zero byte")
            << QByteArray("cut.txt\0ignored", 15) << QByteArray("c") << QByteArray("cut.txt");
        QTest::newRow("only the extension")
            << QByteArray(".txt") << QByteArray("e") << QByteArray(".txt");
        QTest::newRow("into an existing subdirectory")
            << QByteArray("sub/inner.txt") << QByteArray("s\r\n") << QByteArray("sub/inner.txt");
    }

    void writesExactBytes() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, writtenAs);

        QVERIFY(writeWholeFile(root, name.toStdString(), bytes.toStdString()));

        const std::string written = at(writtenAs.toStdString());
        QVERIFY(existsNoFollow(written));
        QCOMPARE(QByteArray::fromStdString(readBytes(written)), bytes);

        struct stat info {};
        QCOMPARE(::stat(written.c_str(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0666 & ~currentUmask());
    }

    void truncatesALongerFile() {
        const std::string name = at("again.txt");
        QVERIFY(writeWholeFile(root, "again.txt", std::string(4096, 'L')));
        QVERIFY(writeWholeFile(root, "again.txt", "short\r\n"));
        QCOMPARE(readBytes(name), std::string("short\r\n"));
        QVERIFY(writeWholeFile(root, "again.txt", std::string()));
        QCOMPARE(readBytes(name), std::string());
        QVERIFY(existsNoFollow(name));
    }

    void emptyNameTouchesNothing() {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        const auto before = snapshot(dir->path());
        const bool emptyWritten = writeWholeFile(root, Text(), "x");
        // A name whose first byte is zero is empty as a text.
        const bool zeroWritten = writeWholeFile(root, Text("\0x.txt", 6), "x");
        const auto after = snapshot(dir->path());
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!emptyWritten);
        QVERIFY(!zeroWritten);
        QCOMPARE(after, before);
    }

    // Names the file system refuses, even to root: nothing is created or changed.
    void refusedNamesChangeNothing_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("directory that does not exist") << QByteArray("missing/x.txt");
        QTest::newRow("nested directories that do not exist") << QByteArray("a/b/c.txt");
        QTest::newRow("name of an existing directory") << QByteArray("sub");
        QTest::newRow("path through a regular file") << QByteArray("plain/x.txt");
        QTest::newRow("component longer than the system allows")
            << QByteArray(300, 'n').append(".txt");
        QTest::newRow("FIFO without a reader") << QByteArray("pipe.txt");
    }

    void refusedNamesChangeNothing() {
        QFETCH(QByteArray, name);
        const auto before = snapshot(dir->path());
        QVERIFY(!writeWholeFile(root, name.toStdString(), "must not land\r\n"));
        QCOMPARE(snapshot(dir->path()), before);
    }

    void symbolicLinkIsNotFollowed_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to an existing file") << true;
        QTest::newRow("dangling link") << false;
    }

    void symbolicLinkIsNotFollowed() {
        QFETCH(bool, targetExists);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const std::string target = localPath(outside.path()) + "/target.txt";
        if (targetExists) {
            std::ofstream(target, std::ios::binary) << "target keeps this";
        }
        QCOMPARE(::symlink(target.c_str(), at("link.txt").c_str()), 0);

        QVERIFY(!writeWholeFile(root, "link.txt", "overwritten"));

        if (targetExists) {
            QCOMPARE(readBytes(target), std::string("target keeps this"));
        } else {
            QVERIFY(!existsNoFollow(target));
        }
        struct stat info {};
        QCOMPARE(::lstat(at("link.txt").c_str(), &info), 0);
        QVERIFY(S_ISLNK(info.st_mode));
    }

    // Symbolic links anywhere on the way are never followed, out of the directory or
    // within it; a real subdirectory still receives the file. The same with the kernel's
    // openat2 and, as on a kernel without it or in a sandbox that refuses it, component
    // by component.
    void linksOnTheWayAreNotFollowed_data() {
        QTest::addColumn<int>("openat2Error"); // 0: the kernel's own openat2
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("landsAt"); // empty: nothing is written
        for (const int error : {0, ENOSYS, EPERM}) {
            const char* kernel = error == 0        ? "openat2"
                                 : error == ENOSYS ? "no openat2"
                                                   : "openat2 refused";
            const auto row = [&](const char* what, const QByteArray& name,
                                 const QByteArray& landsAt) {
                QTest::addRow("%s: %s", kernel, what) << error << name << landsAt;
            };
            row("real subdirectory", "sub/x.txt", "sub/x.txt");
            row("dot and empty segments", "./sub//./x.txt", "sub/x.txt");
            row("link to a folder outside", "out/x.txt", "");
            row("link to a folder outside, below a real one", "sub/out/x.txt", "");
            row("relative link out", "up/x.txt", "");
            row("link to a folder inside", "in/x.txt", "");
            row("link as the last component", "sub/last.txt", "");
            row("parent segment", "sub/../../x.txt", "");
            row("name ending in a separator", "sub/", "");
        }
    }

    void linksOnTheWayAreNotFollowed() {
        QFETCH(int, openat2Error);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, landsAt);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const std::string away = localPath(outside.path());
        QCOMPARE(::symlink(away.c_str(), at("out").c_str()), 0);
        QCOMPARE(::symlink(away.c_str(), at("sub/out").c_str()), 0);
        QCOMPARE(::symlink(("../" + QFileInfo(outside.path()).fileName()).toStdString().c_str(),
                           at("up").c_str()),
                 0);
        QCOMPARE(::symlink("sub", at("in").c_str()), 0);
        QCOMPARE(::symlink((away + "/last.txt").c_str(), at("sub/last.txt").c_str()), 0);
        const auto before = snapshot(dir->path());

        const auto write = [&] { return writeWholeFile(root, name.toStdString(), "dump\r\n"); };
        const int written = openat2Error == 0 ? int(write()) : withoutOpenat2(openat2Error, write);

        if (written == 3) {
            QSKIP("this system lets no process install a seccomp filter");
        }
        QVERIFY2(written >= 0, "openat2 could not be taken away in a child process");
        QCOMPARE(written == 1, !landsAt.isEmpty());
        QVERIFY(QDir(outside.path()).isEmpty());
        auto after = snapshot(dir->path());
        if (!landsAt.isEmpty()) {
            QCOMPARE(after.take(dir->path() + "/" + QString::fromLatin1(landsAt)),
                     QByteArray("file:dump\r\n"));
        }
        QCOMPARE(after, before);
    }

    // A program that holds a lock on the file finds it unchanged; once the lock is gone
    // the write goes through.
    void heldFileIsLeftAlone() {
        const std::string name = at("held.txt");
        QVERIFY(writeWholeFile(root, "held.txt", "first content"));
        const int holder = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);

        const bool whileHeld = writeWholeFile(root, "held.txt", "second");
        const std::string contentWhileHeld = readBytes(name);
        ::close(holder);

        QVERIFY(!whileHeld);
        QCOMPARE(contentWhileHeld, std::string("first content"));
        QVERIFY(writeWholeFile(root, "held.txt", "second"));
        QCOMPARE(readBytes(name), std::string("second"));
    }

    void staysInsideDirectory_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("inside");
        QTest::newRow("plain name") << QByteArray("T.txt") << true;
        QTest::newRow("subdirectory") << QByteArray("a/b.txt") << true;
        QTest::newRow("parent") << QByteArray("../x.txt") << false;
        QTest::newRow("down then up twice") << QByteArray("a/../../x") << false;
        QTest::newRow("down then up") << QByteArray("a/../x") << false;
        QTest::newRow("ends in parent") << QByteArray("a/..") << false;
        QTest::newRow("parent alone") << QByteArray("..") << false;
        QTest::newRow("dots starting a name") << QByteArray("..txt") << true;
        QTest::newRow("three dots") << QByteArray("...") << true;
        QTest::newRow("dots ending a name") << QByteArray("a../b..") << true;
        QTest::newRow("extension only") << QByteArray(".txt") << true;
        QTest::newRow("current directory segment") << QByteArray("./x") << true;
        QTest::newRow("absolute") << QByteArray("/etc/x") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("empty before a zero byte") << QByteArray("\0../x", 5) << false;
        QTest::newRow("parent after a zero byte is not part of it")
            << QByteArray("x\0/../y", 7) << true;
    }

    void staysInsideDirectory() {
        QFETCH(QByteArray, name);
        QFETCH(bool, inside);
        QCOMPARE(::staysInsideDirectory(name.toStdString()), inside);
    }

    void programDirectoryIsTheExecutablesDirectory() {
        const Text directory = programDirectory();
        QVERIFY(!directory.empty());
        QCOMPARE(directory.front(), '/');
        QVERIFY(directory.back() != '/');
        QCOMPARE(QString::fromStdString(directory), QCoreApplication::applicationDirPath());
        QVERIFY(QFileInfo::exists(QString::fromStdString(directory) + "/" +
                                  QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    }
};

QTEST_GUILESS_MAIN(TestDumpFile)
#include "test_dump_file.moc"
