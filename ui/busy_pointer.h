#pragma once
// The busy pointer over the program's windows.

// Shows it, or takes one showing away, at once: the change goes to the window system
// without handling any event, so that it shows while the thread is blocked.
void showBusyPointer();
void hideBusyPointer();
