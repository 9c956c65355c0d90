#pragma once
// The frame the program draws around a top-level window where no one else draws one.

class QWidget;

// Adds a title bar (the title, minimise and close; no maximise, and a double-click does
// nothing) and a thin border to `window`, and keeps the window's contents below the title
// bar (its layout's, or else its present children moved down), so that the window's own
// size is its outer size.
void installOwnFrame(QWidget* window);
