#pragma once
// How screen readers see the main window.

// From now on screen readers are told that each MainWindow is a top-level window
// (a frame) named by its title, rather than an anonymous container. Safe to call more
// than once; takes effect for windows whose accessible object is not made yet.
void describeMainWindowAsFrame();
