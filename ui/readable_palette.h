#pragma once
// Keeps the window's own text colours readable whatever the desktop's theme.

#include <QColor>
#include <QPalette>

#include <initializer_list>

class QStyle;

// The contrast ratio of two colours by their relative luminance (sRGB), lighter over
// darker: 1 for equal colours, 21 for black on white. Alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b);

// The least contrast at which text counts as readable.
inline constexpr double readableContrast = 4.5;

// True when each of `faceTexts` reaches readableContrast on the palette's face colour
// (Window) and the button's own text reaches it on the button.
bool isReadable(const QPalette& palette, std::initializer_list<QColor> faceTexts);

// The palette for a window that draws `faceTexts` on its face colour: an empty palette
// (inherit the system's, unchanged) when `system` keeps them readable, otherwise a light
// palette for the whole window, the style's own when that one is readable.
QPalette readablePalette(const QPalette& system, const QStyle& style,
                         std::initializer_list<QColor> faceTexts);

// The style to draw a window with that shows `faceTexts`: `style` itself when its own
// palette keeps them readable, otherwise the toolkit's Fusion style (one shared instance).
// A style made for a dark palette (Adwaita-Dark, for one) draws buttons, check boxes and
// their texts in its own dark colours whatever palette it is given, so the light palette
// of readablePalette() would meet dark controls; Fusion draws with the palette alone.
QStyle* paletteHonouringStyle(QStyle* style, std::initializer_list<QColor> faceTexts);
