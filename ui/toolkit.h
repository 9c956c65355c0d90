#pragma once
// The operations through which the handlers use the main window's controls:
// the result list, the address box and the check box. The one implementation
// drives the Qt widgets of the window that is currently open; with no window open,
// reads give empty results and writes do nothing.

#include "parse/text.h"

#include <cstddef>
#include <cstdint>

// Result list
void clearRows();
// The row keeps `text` up to its first zero byte; the list draws it as listRowString
// shows it.
void addRow(Text text);
int32_t rowCount();
Text rowText(int32_t index);
// The length of rowText(index) in bytes, and rowText(index) appended to `text`, both
// without a copy of the row in between (0 and nothing out of range).
size_t rowLength(int32_t index);
void appendRowText(Text& text, int32_t index);
int32_t selectedRow();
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
