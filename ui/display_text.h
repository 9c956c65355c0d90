#pragma once
// How row and message bytes are shown on screen. The bytes themselves are never
// converted: only the string drawn is decoded.

#include "parse/text.h"

#include <QByteArrayView>
#include <QString>

// UTF-8 when the bytes are valid UTF-8, GB18030 otherwise (the site's pages come in
// either); the text ends at its first zero byte.
QString displayString(const Text& text);

// What the result list draws for a row: all of `bytes` (the row is cut at its first zero
// byte before, so that a row of megabytes is not walked for it twice) decoded as by
// displayString, with nothing that could hide part of the row. Control characters are
// drawn as their visible pictures (a line feed as U+240A, a carriage return as U+240D,
// DEL as U+2421, the Unicode line and paragraph breaks as U+2424); a run of blanks
// (spaces of any width and tabs, a tab counting as four) wider than eight blanks is
// drawn as its first few blanks and "…", and so is a run of more than eight characters
// that show nothing (zero-width and other format characters, combining marks). Only the
// first rowDisplayLength characters of that are kept: far more than a row of the list
// can show.
QString listRowString(QByteArrayView bytes);

inline constexpr qsizetype rowDisplayLength = 4096;
