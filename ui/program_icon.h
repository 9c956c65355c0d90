#pragma once
// The program's own icon for its windows' title bar and the task bar.

#include <QIcon>

// The icon drawn at 16, 24, 32, 48, 64, 128 and 256 pixels, so that every size the
// desktop asks for (at any scale) is taken from a picture made for it, not stretched.
QIcon programIcon();

// The sizes, in pixels, at which the icon has a picture of its own.
inline constexpr int programIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
