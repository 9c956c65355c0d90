// The operating system beneath the program, on Windows. The program holds its text in the
// narrow (ANSI) code page; names are turned into UTF-16 here exactly as the system's own
// narrow calls would turn them, so that every check looks at what the file system sees.

#include "os/system.h"

#include <windows.h>

#include <shellapi.h>
#include <wininet.h>

#include <string>
#include <vector>

namespace os {

namespace {

// `bytes` in UTF-16, converted from the narrow code page as the system's narrow calls do
// (a byte the code page lacks becomes its default character); nullopt when it cannot be.
std::optional<std::wstring> wideFromNarrow(std::string_view bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    if (bytes.size() > 0x7fffffff) {
        return std::nullopt;
    }
    const int length = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), needed) != needed) {
        return std::nullopt;
    }
    return wide;
}

// `wide` in the narrow code page; nullopt when a character has no narrow form there (the
// narrow text would name something else).
std::optional<std::string> narrowFromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > 0x7fffffff) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int needed =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, &lossy);
    if (needed <= 0 || lossy) {
        return std::nullopt;
    }
    std::string narrow(static_cast<size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), needed, nullptr,
                              &lossy) != needed ||
        lossy) {
        return std::nullopt;
    }
    return narrow;
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// True when `segment` names a device in every folder: CON, PRN, AUX, NUL, COM1-9,
// LPT1-9 (the digits ¹ ² ³ too), CONIN$ and CONOUT$, in any case, alone or with an
// extension, and with blanks before the extension.
bool namesDevice(std::wstring_view segment) {
    std::wstring_view base = segment.substr(0, segment.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.remove_suffix(1);
    }
    std::wstring name;
    for (const wchar_t c : base) {
        name.push_back(upper(c));
    }
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
        name == L"CONOUT$") {
        return true;
    }
    if (name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT"))) {
        const wchar_t digit = name[3];
        return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
               digit == L'\u00b3';
    }
    return false;
}

// The check of staysInsideDirectory on the name as the file system sees it. A colon is
// refused anywhere: at the start it names a drive, later an alternate stream of a file.
bool wideStaysInside(std::wstring_view name) {
    if (name.empty() || isSeparator(name.front())) {
        return false;
    }
    for (const wchar_t c : name) {
        if (c == L':' || c == L'\0') {
            return false;
        }
    }
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        const std::wstring_view segment = name.substr(start, end - start);
        // Windows drops a trailing dot or blank from a name, so ".. " and "CON." are
        // ".." and "CON" again; a name that ends so is never what it says.
        if (!segment.empty() && (segment.back() == L'.' || segment.back() == L' ')) {
            return false;
        }
        if (namesDevice(segment)) {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

// A handle closed with its owner.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    Handle& operator=(Handle&&) = delete;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Closes the handle now and reports whether that worked.
    bool close() {
        if (!valid()) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// The attributes of an open file or folder; 0 when the system does not tell. The name's
// own attributes are asked too, and a link seen by either counts: some systems (Wine with
// the host's links) show a link by its name only. The open handle shares no deletion, so
// the name cannot be made to point elsewhere in between.
DWORD attributesOf(HANDLE handle, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return 0;
    }
    const DWORD byName = ::GetFileAttributesW(path.c_str());
    if (byName != INVALID_FILE_ATTRIBUTES) {
        return info.dwFileAttributes | (byName & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    return info.dwFileAttributes;
}

// Where an open file or folder really is, every link on the way resolved; nullopt when
// the system does not tell.
std::optional<std::wstring> finalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(static_cast<size_t>(length) + 1);
    }
    return std::nullopt;
}

// True when both name one place: the file system's names do not tell small from capital
// letters.
bool sameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() > 0x7fffffff || b.size() > 0x7fffffff) {
        return false;
    }
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    constexpr size_t piece = size_t{1} << 24;
    while (!bytes.empty()) {
        const auto size = static_cast<DWORD>(std::min(bytes.size(), piece));
        DWORD written = 0;
        if (::WriteFile(file, bytes.data(), size, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

constexpr const wchar_t* internetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

} // namespace

std::optional<std::string> programDirectory() {
    try {
        // The path is found in UTF-16 and cut there: in a double-byte code page a byte
        // that looks like "\" may be the second half of a character.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) {
                return std::nullopt;
            }
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            if (path.size() >= 0x8000) {
                return std::nullopt;
            }
            path.resize(path.size() * 2);
        }
        const size_t separator = path.find_last_of(L"\\/");
        if (separator == std::wstring::npos) {
            return std::nullopt;
        }
        path.resize(separator);
        return narrowFromWide(path);
    } catch (...) {
        return std::nullopt;
    }
}

char pathSeparator() {
    return '\\';
}

std::size_t longestPath() {
    // The narrow file calls take MAX_PATH characters, the ending zero included.
    return MAX_PATH - 1;
}

bool staysInsideDirectory(std::string_view relativeName) {
    try {
        const std::optional<std::wstring> wide = wideFromNarrow(relativeName);
        return wide && wideStaysInside(*wide);
    } catch (...) {
        return false;
    }
}

WriteResult writeFileBeneath(const std::string& directory, const std::string& name,
                             std::string_view bytes) {
    try {
        // The name ends at its first zero byte, as every path the system takes.
        const std::string_view relative(name.c_str());
        if (relative.empty()) {
            return WriteResult::Refused;
        }
        const std::optional<std::wstring> wideName = wideFromNarrow(relative);
        if (!wideName || !wideStaysInside(*wideName)) {
            return WriteResult::Refused;
        }
        const std::optional<std::wstring> wideDirectory =
            wideFromNarrow(std::string_view(directory.c_str()));
        if (!wideDirectory || wideDirectory->empty()) {
            return WriteResult::Failed;
        }
        // The folder itself, held while the file is written: where it really is (a link in
        // its own path is the user's business) is what the file's place is checked against.
        Handle base(::CreateFileW(wideDirectory->c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const std::optional<std::wstring> baseFinal =
            base.valid() ? finalPathOf(base.get()) : std::nullopt;
        if (!baseFinal) {
            return WriteResult::Failed;
        }
        std::wstring expected = *baseFinal;
        // Each folder on the way is opened as itself, never through a link or a junction,
        // and held without delete sharing, so that it is neither renamed nor replaced by a
        // link while the file beneath it is opened.
        std::vector<Handle> held;
        std::wstring path = *wideDirectory;
        size_t start = 0;
        for (;;) {
            size_t end = start;
            while (end < wideName->size() && !isSeparator((*wideName)[end])) {
                ++end;
            }
            const std::wstring_view segment(wideName->data() + start, end - start);
            const bool last = end == wideName->size();
            if (!segment.empty()) {
                path.push_back(L'\\');
                path.append(segment);
                expected.push_back(L'\\');
                expected.append(segment);
                if (last) {
                    break;
                }
                Handle folder(::CreateFileW(
                    path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr));
                if (!folder.valid()) {
                    return WriteResult::Failed;
                }
                const DWORD attributes = attributesOf(folder.get(), path);
                if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                    return WriteResult::Refused;
                }
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    return WriteResult::Failed;
                }
                held.push_back(std::move(folder));
            } else if (last) {
                // A name ending in a separator names a folder, not a file.
                return WriteResult::Failed;
            }
            start = end + 1;
        }
        // No sharing at all: nobody else opens the file while it is written, and a file
        // someone holds open is left as it is (the open fails). The file is emptied only
        // once it is ours. A link in the last place is opened as itself and refused.
        Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
        if (!file.valid()) {
            return WriteResult::Failed;
        }
        const DWORD attributes = attributesOf(file.get(), path);
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return WriteResult::Refused;
        }
        // The file opened must be the one at that place beneath the folder: a link the
        // checks above could not see (Wine shows the host's links to files as plain files)
        // leads elsewhere, and nothing has been changed yet.
        const std::optional<std::wstring> opened = finalPathOf(file.get());
        if (!opened || !sameName(*opened, expected)) {
            return WriteResult::Refused;
        }
        if (attributes == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            ::GetFileType(file.get()) != FILE_TYPE_DISK) {
            return WriteResult::Failed;
        }
        bool ok =
            ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ::SetEndOfFile(file.get()) != 0 && writeAll(file.get(), bytes);
        ok = file.close() && ok;
        return ok ? WriteResult::Written : WriteResult::Failed;
    } catch (...) {
        return WriteResult::Failed;
    }
}

std::optional<std::string> systemProxy() {
    try {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, internetSettingsKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        DWORD enabled = 0;
        DWORD size = sizeof enabled;
        DWORD type = 0;
        const bool on =
            ::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type,
                               reinterpret_cast<BYTE*>(&enabled), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && enabled != 0;
        std::wstring server;
        if (on) {
            size = 0;
            if (::RegQueryValueExW(key, L"ProxyServer", nullptr, &type, nullptr, &size) ==
                    ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
                server.resize(size / sizeof(wchar_t) + 1, L'\0');
                DWORD got = static_cast<DWORD>(server.size() * sizeof(wchar_t));
                if (::RegQueryValueExW(key, L"ProxyServer", nullptr, &type,
                                       reinterpret_cast<BYTE*>(server.data()),
                                       &got) != ERROR_SUCCESS) {
                    server.clear();
                }
                // The value may or may not hold its ending zero.
                server.resize(std::wcslen(server.c_str()));
            }
        }
        ::RegCloseKey(key);
        if (server.empty()) {
            return std::nullopt;
        }
        return narrowFromWide(server);
    } catch (...) {
        return std::nullopt;
    }
}

bool networkConnectionUp() {
    if (systemProxy()) {
        return true;
    }
    DWORD flags = 0;
    return ::InternetGetConnectedState(&flags, 0) != 0;
}

OpenResult startOpener(const std::string& webAddress) {
    // The address as given, up to its first zero byte; ShellExecute hands a web address to
    // the default browser. Above 32 means it was started.
    const HINSTANCE started =
        ::ShellExecuteA(nullptr, "open", webAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(started) > 32 ? OpenResult::Started : OpenResult::NotStarted;
}

} // namespace os
