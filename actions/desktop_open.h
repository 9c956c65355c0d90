#pragma once
// Handing a web address to the desktop's default "open" action.

#include "parse/text.h"

// How openWebAddress ended.
enum class OpenOutcome {
    Started,       // the desktop's opener was started with the address
    NotWebAddress, // the text is no web address: nothing was started
    NotStarted     // the system could not start the opener
};

// Starts the desktop's opener (xdg-open on Linux, the shell's "open" on Windows) with
// `text`, up to its first zero byte, as its one argument, detached; what the opener then
// does is not looked at. No shell sees the text. Only a web address is opened: a text that
// begins with "http://" or "https://" (letters in any case) and holds no control byte
// (00H-1FH, 7FH); any other text, the empty one included, opens nothing.
OpenOutcome openWebAddress(const Text& text);
