#pragma once
// The busy pointer over the program's windows while the window thread is blocked.

// While an object of this class lives, the pointer over the program's windows is the
// busy pointer; afterwards it is what it was before. Neither change handles any
// event; on X11 the toolkit sends each to the X server at once, so the busy pointer
// shows while the thread is blocked and never gets back to the event loop.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool shown = false;
};
