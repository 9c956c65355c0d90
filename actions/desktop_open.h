#pragma once
// Handing a text to the desktop's default "open" action.

#include "parse/text.h"

// Starts `xdg-open` with `text` as its one argument, detached; the child is reaped and
// its outcome not looked at. No shell sees the text. Only a web address is opened: a
// text that begins with "http://" or "https://" (letters in any case) and holds no
// control byte (00H-1FH, 7FH); any other text, the empty one included, opens nothing.
void openWithDesktop(const Text& text);
