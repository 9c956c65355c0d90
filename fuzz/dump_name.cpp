// The dump file's name check and the write that follows it, in a temporary directory.
//
// The input is split at its first zero byte into a title and a description, and the name
// is built from them as the debug dump builds it. Whenever staysInsideDirectory accepts a
// name, that name joined to a real directory must lie in it: after lexical normalisation
// (std::filesystem), and as the file system resolves it (weakly_canonical, with real
// sub-directories on the way). Writing under an accepted name must create nothing outside
// the directory - not through ".." and not through a symbolic link inside it that points
// out (the folder that holds the directory is listed after every write). A plain name,
// without "." and not absolute, is never refused.

#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "parse/dump_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// <parent>/program holds the dumps; program/sub/deeper give names with a "/" somewhere
// to land, and program/escape is a symbolic link to <parent>. The parent must only ever
// hold "program".
struct Sandbox {
    std::string parent;
    std::string program;

    Sandbox() {
        char pattern[] = "/tmp/morvane-fuzz-dump-XXXXXX";
        const char* made = mkdtemp(pattern);
        FUZZ_CHECK(made != nullptr);
        parent = made;
        program = parent + "/program";
        FUZZ_CHECK(mkdir(program.c_str(), 0700) == 0);
        FUZZ_CHECK(mkdir((program + "/sub").c_str(), 0700) == 0);
        FUZZ_CHECK(mkdir((program + "/sub/deeper").c_str(), 0700) == 0);
        FUZZ_CHECK(symlink(parent.c_str(), (program + "/escape").c_str()) == 0);
    }
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(parent, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
};

std::vector<std::string> listing(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    FUZZ_CHECK(dir != nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace fs = std::filesystem;

// True when `path` is `base` or lies beneath it, comparing whole components.
bool within(const fs::path& base, const fs::path& path) {
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

// The checks on one name that staysInsideDirectory accepted.
void checkAccepted(const Sandbox& sandbox, std::string_view name) {
    const fs::path base(sandbox.program);
    const fs::path joined = base / fs::path(std::string(name));
    const fs::path normal = joined.lexically_normal();
    FUZZ_CHECK(within(base, normal));

    // Through program/escape the file system leaves the directory: that link is what the
    // write must not follow, checked below. Every other way runs over real directories.
    const fs::path relative = normal.lexically_relative(base);
    if (*relative.begin() == "escape") {
        return;
    }
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(joined, error);
    if (error == std::errc::filename_too_long) {
        return;
    }
    FUZZ_CHECK(!error);
    FUZZ_CHECK(within(fs::canonical(base), resolved));
}

} // namespace

int fuzzDumpName(const uint8_t* data, size_t size) {
    static Sandbox sandbox;
    static const std::vector<std::string> parentBefore = listing(sandbox.parent);

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string title = input.substr(0, zero);
    const std::string desc = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    // The bare text, and the name the debug dump builds from the two rows.
    const Text bare = title;
    const Text name = concatTexts({title, desc, ".txt"});
    for (const Text* candidate : {&bare, &name}) {
        const std::string_view seen(candidate->c_str());
        if (staysInsideDirectory(*candidate)) {
            checkAccepted(sandbox, seen);
        } else {
            FUZZ_CHECK(seen.empty() || seen.front() == '/' ||
                       seen.find('.') != std::string_view::npos);
        }
    }

    if (staysInsideDirectory(name)) {
        const Text path = concatTexts({sandbox.program, "/", name});
        const Bytes content = textToBytes(name);
        const bool written = writeWholeFile(sandbox.program, name, content);
        struct stat info {};
        if (written) {
            FUZZ_CHECK(lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
            FUZZ_CHECK(static_cast<size_t>(info.st_size) == content.size());
        }
        // Nothing landed outside, through ".." or the link; then clean up for the next
        // input (unlink never removes the fixture directories or follows the link).
        FUZZ_CHECK(listing(sandbox.parent) == parentBefore);
        unlink(path.c_str());
        // Inside, everything is cleaned up again (checked now and then: it is the
        // slower part).
        static unsigned writes = 0;
        if (++writes % 16 == 0 || !written) {
            FUZZ_CHECK(listing(sandbox.program) == (std::vector<std::string>{"escape", "sub"}));
            FUZZ_CHECK(listing(sandbox.program + "/sub") == std::vector<std::string>{"deeper"});
            FUZZ_CHECK(listing(sandbox.program + "/sub/deeper").empty());
        }
    }
    FUZZ_CHECK(!writeWholeFile(sandbox.program, Text(), "never written"));
    return 0;
}
