#pragma once
// What differs between window systems, behind one door, so that the window code does not
// care which one it runs on: who draws the frame around a top-level window and how large
// it is, the title shown for it, and activation.
//
// Under X11 the window manager draws the frame and reports its size in _NET_FRAME_EXTENTS
// (in device pixels), some window managers only once the window is mapped. Under Wayland
// the compositor draws no frame; the one the toolkit would draw offers a maximise button,
// and a fixed-size window cannot follow a maximised configure, so the program draws a
// frame of its own there instead.

#include <QMarginsF>
#include <QSize>

#include <functional>

class QWidget;

// Gives `window` a frame drawn by the program itself where nothing else draws one: a title
// bar with the title, minimise and close, no maximise, with the window's contents below
// it. Does nothing where a window manager draws frames. Call it once, on a window that is
// not shown yet and whose contents are in place.
void addOwnFrame(QWidget* window);

// Creates the native window of `window` and, under X11, asks the window manager for the
// frame it will put around it. Never waits for the answer.
void requestFrameExtents(QWidget* window);

// The frame that someone other than the program puts around `window`, as far as it is
// known now, in the window's logical units. Zero while unknown, without a window manager,
// and where the program draws its own frame.
QMarginsF frameExtents(QWidget* window);

// Calls `changed` (from the event loop) whenever the frame around `window` is set or
// changes after this call, for as long as the window exists.
void watchFrameExtents(QWidget* window, std::function<void()> changed);

// Under X11, sizes and places the native window of `window` to the device pixel so that its
// outer rectangle, the frame the window manager reports now included, is `outer` (logical
// units) scaled to device pixels once and centred on the screen in device pixels. The
// toolkit can only size and place a window in whole logical pixels, which misses by a
// device pixel when the frame is an odd number of device pixels wide at scale 2, or at a
// fractional scale. Done again each time the window is shown, as showing rewrites the
// window's size hints. Nothing happens elsewhere.
void centreOuterInDevicePixels(QWidget* window, QSize outer);

// Makes the title of `window` zero length under X11, where the toolkit would otherwise
// show the program's name for an empty title. Nothing happens elsewhere.
void clearNativeTitle(QWidget* window);

// Raises `window`, which is about to be shown, and asks for the keyboard for it once it is on
// the screen. Under Wayland that is once the compositor has it mapped: a compositor ignores
// an activation request for a surface it has not mapped yet, and the window would be left
// without the keyboard wherever new windows do not get it by default. Elsewhere the request
// goes out from the event loop right after showing.
void activateWhenShown(QWidget* window);
