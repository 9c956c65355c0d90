#pragma once
// How row and message bytes are shown by the Win32 controls. The bytes themselves are
// never converted: only the wide string drawn is decoded from them.

#include <cstddef>
#include <string>
#include <string_view>

// The bytes up to their first zero byte, decoded as UTF-8 when they are valid UTF-8, as
// GB18030 when they decode as that without error (the site's pages come in either), and
// byte for byte as Latin-1 otherwise.
std::wstring displayWide(std::string_view bytes);

// What the result list draws for a row: displayWide of the row, with every control
// character but the tab drawn as its visible picture (a line feed as U+240A, a carriage
// return as U+240D, DEL as U+2421), so that nothing in a row breaks or hides the line; a
// tab moves on to the next tab stop. Only the first rowDisplayLength characters are kept:
// far more than a row of the list can show.
std::wstring listRowWide(std::string_view bytes);

inline constexpr std::size_t rowDisplayLength = 4096;
