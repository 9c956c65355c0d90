#pragma once
// The operations through which the handlers use the main window's controls (the result
// list, the address box, the check box), the system's clipboard and the desktop's opener,
// and end the program. The handlers call the free functions below; each hands the call to
// the toolkit that the platform layer installed at start-up (the Qt window on Linux, the
// Win32 window on Windows, a recording one in the handlers' tests). With no toolkit
// installed, or no window open, reads give empty results and writes do nothing.

#include "parse/text.h"

#include <cstddef>
#include <cstdint>

// What a platform layer implements. The operations below carry the same contracts.
class Toolkit {
public:
    virtual ~Toolkit() = default;

    virtual void clearRows() = 0;
    virtual void addRow(Text text) = 0;
    virtual int32_t rowCount() = 0;
    virtual size_t rowLength(int32_t index) = 0;
    virtual void appendRowText(Text& text, int32_t index) = 0;
    virtual int32_t selectedRow() = 0;
    virtual void selectRow(int32_t index) = 0;

    virtual Text boxText() = 0;
    virtual void setBoxText(const Text& text) = 0;
    virtual void caretToEnd() = 0;

    virtual bool isTicked() = 0;

    virtual void showError(const Text& text) = 0;
    virtual void processEvents() = 0;
    virtual void beginBusy() = 0;
    virtual void endBusy() = 0;
    virtual void pause(int32_t milliseconds) = 0;

    virtual void copyToClipboard(const Text& text) = 0;
    virtual void openWithDesktop(const Text& text) = 0;

    // Ends the process with `code` once the program's state is released; never returns.
    [[noreturn]] virtual void endProgram(int32_t code) = 0;
};

// Makes `toolkit` the one the operations below use (null: none). The caller keeps it alive
// while it is installed.
void installToolkit(Toolkit* toolkit);
Toolkit* installedToolkit();

// Result list
void clearRows();
// The row keeps `text` up to its first zero byte; the list draws it as the platform
// decodes the page's bytes.
void addRow(Text text);
int32_t rowCount();
Text rowText(int32_t index);
// The length of rowText(index) in bytes, and rowText(index) appended to `text`, both
// without a copy of the row in between (0 and nothing out of range).
size_t rowLength(int32_t index);
void appendRowText(Text& text, int32_t index);
int32_t selectedRow();
// Selects row `index`: an index beyond the last row selects the last, and -1 (or less)
// selects none.
void selectRow(int32_t index);

// Address box
Text boxText();
void setBoxText(const Text& text);
void caretToEnd();

// Check box
bool isTicked();

// A modal error box with `text`, one OK button and an empty title; returns once the
// user has dismissed it.
void showError(const Text& text);

// Handles every window event already waiting; a request to quit stays queued.
void processEvents();

// The busy pointer over the program's windows from beginBusy to the matching endBusy;
// each change goes to the window system at once, without handling any event, so that
// it shows while the thread is blocked. BusyScope pairs the two.
void beginBusy();
void endBusy();

class BusyScope {
public:
    BusyScope() { beginBusy(); }
    ~BusyScope() { endBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Sleeps `milliseconds` (negative counts as 0) without handling any event.
void pause(int32_t milliseconds);

// Replaces whatever the clipboard holds, in every format, with `text` as plain text; its
// exact bytes up to the first zero byte, unconverted.
void copyToClipboard(const Text& text);

// Hands `text` to the desktop's default "open" action when it is a web address (see
// openWebAddress in actions/desktop_open.h); the outcome is not looked at.
void openWithDesktop(const Text& text);
