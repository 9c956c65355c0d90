#pragma once
// Keeps each control's text whole inside its fixed box whatever font the desktop gives.
//
// The window's controls have fixed places and sizes, and the desktop chooses the font: a
// larger one (GNOME's and KDE's defaults are larger than the toolkit's own) would cut a text
// at the edge of its box. A control whose text would not fit gets the same font family at
// the largest size, in half points, at which it does; the others keep the desktop's font.

class QWidget;

// For a label, a button or a check box: its text's width and ink height inside the part of
// the box its style draws the text in; for a line edit, the ink height alone (its text
// scrolls sideways). Call again when the desktop's font changes.
void fitTextInBox(QWidget* control);
