#pragma once
// Putting a text on the system clipboard through Qt.

#include "parse/text.h"

// Replaces whatever the clipboard holds, in every format, with `text` as plain text;
// its exact bytes up to the first zero byte, unconverted.
void putOnClipboard(const Text& text);
