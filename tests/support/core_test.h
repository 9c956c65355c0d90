#pragma once
// What every test of the core and the handlers shares: the doctest framework, a visible
// skip, and a temporary folder. Nothing here needs a toolkit.

#include <doctest/doctest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

// The path that the program's narrow bytes name, as the system reads them: on Windows in
// the narrow (ANSI) code page, as every narrow call of the system takes a name, where the
// standard library would read UTF-8.
inline std::filesystem::path pathFromBytes(const std::string& bytes) {
#ifdef _WIN32
    if (bytes.empty()) {
        return {};
    }
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), size);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(bytes);
#endif
}

// The program's narrow bytes for `path` (the reverse of pathFromBytes).
inline std::string bytesFromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
#else
    return path.string();
#endif
}

// Ends the current test case as skipped: CTest reads the line and reports the case as not
// run (SKIP_REGULAR_EXPRESSION in tests/CMakeLists.txt), instead of passed.
#define MORVANE_SKIP(reason)                                                                       \
    do {                                                                                           \
        std::printf("MORVANE-SKIP: %s\n", reason);                                                 \
        std::fflush(stdout);                                                                       \
        return;                                                                                    \
    } while (false)

// A new, empty folder under the system's temporary folder, removed with everything in it
// when the value goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("morvane-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
            }
        }
        REQUIRE_MESSAGE(!path_.empty(), "no temporary folder could be made");
    }
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path as the program's narrow bytes.
    std::string bytes() const { return bytesFromPath(path_); }

private:
    std::filesystem::path path_;
};
