#pragma once
// The operating system beneath the program: one interface, one file per system chosen by
// the build (system_linux.cpp, system_windows.cpp). Everything here works on bytes as the
// program holds them (std::string, the system's narrow code page); no call shows anything.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The folder that holds the running program, as an absolute path without a trailing
// separator ("" for the root on Linux); nullopt when the system does not tell.
std::optional<std::string> programDirectory();

// The separator that joins a folder and a name ("/" on Linux, "\" on Windows).
char pathSeparator();

// The longest path, in bytes, that the system takes for a file it creates.
std::size_t longestPath();

// True when `relativeName`, joined to a folder with the system's separators, names a
// place inside that folder: not empty, not absolute (on Windows: no drive letter, no
// leading separator of either kind), no ".." segment between separators of either kind
// the system takes, and (on Windows) no segment that names a device (CON, NUL, COM1 ...)
// or ends in a dot or a blank.
bool staysInsideDirectory(std::string_view relativeName);

// How writeFileBeneath ended.
enum class WriteResult {
    Written,
    Refused, // the name would leave the folder (a "..", a link, an absolute name) or is empty
    Failed   // the system refused the open, the lock or the write
};

// Creates `name` beneath `directory` ("" for the root), or truncates it, and writes `bytes`
// in one piece, byte for byte (no line-end translation); held exclusively while written.
// The file lands beneath `directory` or nowhere: no symbolic link on the way is followed
// (the name's own last component included), nor any ".." out of it.
WriteResult writeFileBeneath(const std::string& directory, const std::string& name,
                             std::string_view bytes);

// True when the system has a network connection other than loopback up and running, or a
// proxy is configured (systemProxy).
bool networkConnectionUp();

// The proxy the system is set to use for web addresses, as configured ("host:port" or a
// URL); nullopt when none is. Linux: http_proxy, all_proxy, ALL_PROXY in the environment.
// Windows: the Internet settings of the user.
std::optional<std::string> systemProxy();

// How startOpener ended.
enum class OpenResult {
    Started,   // the desktop's opener was handed the address
    NotStarted // the system could not start it
};

// Hands `webAddress` (already checked to be one) to the desktop's default open action,
// detached: xdg-open as one argument, no shell in between, on Linux; ShellExecute on
// Windows. Whatever the opener then does is not looked at.
OpenResult startOpener(const std::string& webAddress);

} // namespace os
