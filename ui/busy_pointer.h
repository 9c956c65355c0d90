#pragma once
// The busy pointer over the program's windows while the window thread is blocked.

// While an object of this class lives, the pointer over the program's windows is the
// busy pointer; afterwards it is what it was before. Both changes are handed to the
// window system at once, without handling any event, so that they show even though
// the thread does not get back to the event loop in between.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool shown = false;
};
