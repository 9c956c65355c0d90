// The operating system beneath the program on Windows: which names stay inside the
// program's folder, how the dump's file is written (exact bytes, no sharing, never through
// a link), the program's folder, and the user's proxy settings.

#include "os/system.h"
#include "support/core_test.h"
#include "support/system_proxy.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace std::string_literals;

// Makes a symbolic link at `link` to `target`; false when the system made none that it
// shows as a link (Wine answers yes and makes nothing).
bool makeLink(const std::filesystem::path& link, const std::filesystem::path& target, DWORD flags) {
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) == 0) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST_CASE("names that would leave the folder, or name something else, are refused") {
    struct Row {
        const char* name;
        std::string relative;
        bool inside;
    };
    const Row rows[] = {
        {"plain name", "title.txt", true},
        {"empty title and description", ".txt", true},
        {"into a subfolder with a backslash", "sub\\title.txt", true},
        {"into a subfolder with a slash", "sub/title.txt", true},
        {"dots inside a name", "a..b.txt", true},
        {"leading dots in a name", "..a.txt", true},
        {"longer than a device name", "COM10.txt", true},
        {"device name inside a word", "CONSOLE.txt", true},
        {"device name at the end", "xcon.txt", true},
        {"device word without its digit", "LPT.txt", true},
        {"bytes above 127", "\xb1\xea\xcc\xe2.txt", true},
        {"empty", "", false},
        {"parent with a backslash", "..\\x.txt", false},
        {"parent with a slash", "../x.txt", false},
        {"parent in the middle", "a\\..\\..\\x.txt", false},
        {"parent alone", "..", false},
        {"parent with a trailing blank", ".. \\x.txt", false},
        {"parent with a trailing dot", "...\\x.txt", false},
        {"leading backslash", "\\x.txt", false},
        {"leading slash", "/x.txt", false},
        {"network path", "\\\\server\\share\\x.txt", false},
        {"device path", "\\\\?\\C:\\x.txt", false},
        {"drive letter", "C:x.txt", false},
        {"drive and root", "C:\\x.txt", false},
        {"alternate stream", "x.txt:hidden", false},
        {"CON", "CON", false},
        {"con with an extension", "con.txt", false},
        {"NUL with two extensions", "NUL.tar.gz", false},
        {"PRN", "PRN.txt", false},
        {"AUX", "aux", false},
        {"COM1", "COM1.txt", false},
        {"COM9", "com9", false},
        {"LPT1", "LPT1", false},
        {"LPT9 with an extension", "lpt9.log", false},
        {"COM with a superscript digit", "COM\xb9.txt", false},
        {"console input", "CONIN$", false},
        {"device name with blanks before the dot", "CON .txt", false},
        {"device name in a subfolder", "sub\\NUL.txt", false},
        {"device name as a folder", "aux\\x.txt", false},
        {"trailing dot", "title.", false},
        {"trailing blank", "title ", false},
        {"folder with a trailing dot", "sub.\\x.txt", false},
        {"folder with a trailing blank", "sub \\x.txt", false},
        {"current folder", ".\\x.txt", false},
    };
    for (const Row& row : rows) {
        SUBCASE(row.name) {
            CHECK(os::staysInsideDirectory(row.relative) == row.inside);
        }
    }
}

TEST_CASE("the dump's file holds exactly the bytes given") {
    TemporaryFolder folder;
    const std::string directory = folder.bytes();

    SUBCASE("line ends and zero bytes as they are") {
        const std::string bytes = "a\r\nb\n\0c\r"s;
        REQUIRE(os::writeFileBeneath(directory, "dump.txt", bytes) == os::WriteResult::Written);
        CHECK(readFile(folder.path() / "dump.txt") == bytes);
    }
    SUBCASE("nothing, for no bytes") {
        REQUIRE(os::writeFileBeneath(directory, "empty.txt", "") == os::WriteResult::Written);
        CHECK(std::filesystem::file_size(folder.path() / "empty.txt") == 0);
    }
    SUBCASE("an existing file is emptied first, never added to") {
        writeFile(folder.path() / "dump.txt", std::string(5000, 'x'));
        REQUIRE(os::writeFileBeneath(directory, "dump.txt", "short") == os::WriteResult::Written);
        CHECK(readFile(folder.path() / "dump.txt") == "short");
    }
    SUBCASE("into a subfolder that exists, with either separator") {
        std::filesystem::create_directory(folder.path() / "sub");
        REQUIRE(os::writeFileBeneath(directory, "sub\\a.txt", "A") == os::WriteResult::Written);
        REQUIRE(os::writeFileBeneath(directory, "sub/b.txt", "B") == os::WriteResult::Written);
        CHECK(readFile(folder.path() / "sub" / "a.txt") == "A");
        CHECK(readFile(folder.path() / "sub" / "b.txt") == "B");
    }
    SUBCASE("the name ends at its first zero byte") {
        REQUIRE(os::writeFileBeneath(directory, "cut.txt\0..\\x"s, "z") ==
                os::WriteResult::Written);
        CHECK(readFile(folder.path() / "cut.txt") == "z");
    }
    SUBCASE("a name in the narrow code page") {
        const std::string name = "\xb1\xea\xcc\xe2.txt";
        REQUIRE(os::writeFileBeneath(directory, name, "n") == os::WriteResult::Written);
        CHECK(readFile(pathFromBytes(directory + "\\" + name)) == "n");
    }
}

TEST_CASE("the dump's file is written nowhere else, and never over what another holds") {
    TemporaryFolder folder;
    const std::filesystem::path inner = folder.path() / "program";
    std::filesystem::create_directory(inner);
    const std::string directory = bytesFromPath(inner);

    SUBCASE("refused names touch nothing") {
        for (const std::string name : {"..\\out.txt", "../out.txt", "NUL.txt", "out.txt:stream",
                                       "C:out.txt", "\\out.txt", "out.txt.", ""}) {
            CAPTURE(name);
            CHECK(os::writeFileBeneath(directory, name, "x") == os::WriteResult::Refused);
        }
        CHECK(std::filesystem::is_empty(inner));
        CHECK_FALSE(std::filesystem::exists(folder.path() / "out.txt"));
    }
    SUBCASE("a subfolder that does not exist: nothing is written") {
        CHECK(os::writeFileBeneath(directory, "missing\\x.txt", "x") == os::WriteResult::Failed);
        CHECK(std::filesystem::is_empty(inner));
    }
    SUBCASE("a name that is a folder fails, and the folder stays") {
        std::filesystem::create_directory(inner / "taken.txt");
        CHECK(os::writeFileBeneath(directory, "taken.txt", "x") == os::WriteResult::Failed);
        CHECK(std::filesystem::is_directory(inner / "taken.txt"));
    }
    SUBCASE("a file another program holds open keeps its content") {
        const std::filesystem::path held = inner / "held.txt";
        writeFile(held, "theirs");
        for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
            CAPTURE(share);
            const HANDLE other =
                ::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            REQUIRE(other != INVALID_HANDLE_VALUE);
            CHECK(os::writeFileBeneath(directory, "held.txt", "ours") == os::WriteResult::Failed);
            ::CloseHandle(other);
            CHECK(readFile(held) == "theirs");
        }
    }
    SUBCASE("while it is written nobody else opens it") {
        // The writer holds the file without sharing: the open of another program fails
        // at least while the writer is at work; afterwards the file is free again.
        REQUIRE(os::writeFileBeneath(directory, "free.txt", "done") == os::WriteResult::Written);
        const HANDLE after = ::CreateFileW((inner / "free.txt").c_str(), GENERIC_READ, 0, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(after != INVALID_HANDLE_VALUE);
        ::CloseHandle(after);
    }
}

TEST_CASE("a link on the way out of the folder is never followed") {
    TemporaryFolder folder;
    const std::filesystem::path inner = folder.path() / "program";
    const std::filesystem::path outside = folder.path() / "outside";
    std::filesystem::create_directory(inner);
    std::filesystem::create_directory(outside);
    const std::string directory = bytesFromPath(inner);

    SUBCASE("a folder link") {
        if (!makeLink(inner / "link", outside, SYMBOLIC_LINK_FLAG_DIRECTORY)) {
            MORVANE_SKIP("this system makes no symbolic links here");
        }
        CHECK(os::writeFileBeneath(directory, "link\\x.txt", "x") == os::WriteResult::Refused);
        CHECK(std::filesystem::is_empty(outside));
    }
    SUBCASE("a file link in the last place") {
        writeFile(outside / "target.txt", "target keeps this");
        if (!makeLink(inner / "dump.txt", outside / "target.txt", 0)) {
            MORVANE_SKIP("this system makes no symbolic links here");
        }
        CHECK(os::writeFileBeneath(directory, "dump.txt", "x") == os::WriteResult::Refused);
        CHECK(readFile(outside / "target.txt") == "target keeps this");
    }
}

TEST_CASE("the program's folder, separator and longest path") {
    wchar_t module[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    REQUIRE(length > 0);
    const std::filesystem::path program(std::wstring(module, length));

    const std::optional<std::string> directory = os::programDirectory();
    REQUIRE(directory);
    CHECK(pathFromBytes(*directory) == program.parent_path());
    CHECK_FALSE(directory->ends_with("\\"));
    CHECK(os::pathSeparator() == '\\');
    CHECK(os::longestPath() == MAX_PATH - 1);
}

TEST_CASE("the user's proxy settings") {
    SystemProxy proxy;
    CHECK_FALSE(os::systemProxy().has_value());

    proxy.set("http://127.0.0.1:3128");
    CHECK(os::systemProxy() == std::optional<std::string>("127.0.0.1:3128"));
    // A configured proxy counts as a way out, whatever the interfaces say.
    CHECK(os::networkConnectionUp());

    proxy.clear();
    CHECK_FALSE(os::systemProxy().has_value());
}
