#pragma once
// The frame the program draws around a top-level window where no one else draws one.

class QWidget;

// Adds a title bar (the title, minimise and close; no maximise, and a double-click does
// nothing) and a thin border to `window`, and keeps the window's contents below the title
// bar (its layout's, or else its present children moved down), so that the window's own
// size is its outer size. With `followImposedStates`, a fixed-size window gives up its upper
// bound once shown, so that it can take the size of a maximised or fullscreen state that
// the compositor imposes (as weston's key binding does, ending a client that does not
// follow); without it the window stays fixed, and a compositor that honours that offers
// no maximise.
void installOwnFrame(QWidget* window, bool followImposedStates);
