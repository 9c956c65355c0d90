#include "ui/readable_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

#include <cmath>

namespace {

double channelLuminance(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channelLuminance(rgb.redF()) + 0.7152 * channelLuminance(rgb.greenF()) +
           0.0722 * channelLuminance(rgb.blueF());
}

// A palette of light grey faces, white fields and black text, for when even the style
// offers nothing readable.
QPalette fallbackLightPalette() {
    return QPalette(QColor(239, 239, 239));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

bool isReadable(const QPalette& palette, std::initializer_list<QColor> faceTexts) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor face = palette.color(group, QPalette::Window);
        for (const QColor& text : faceTexts) {
            if (contrastRatio(text, face) < readableContrast) {
                return false;
            }
        }
        if (contrastRatio(palette.color(group, QPalette::ButtonText),
                          palette.color(group, QPalette::Button)) < readableContrast) {
            return false;
        }
    }
    return true;
}

QPalette readablePalette(const QPalette& system, const QStyle& style,
                         std::initializer_list<QColor> faceTexts) {
    if (isReadable(system, faceTexts)) {
        return QPalette();
    }
    QPalette light = style.standardPalette();
    if (!isReadable(light, faceTexts)) {
        light = fallbackLightPalette();
    }
    // Every role set, so that nothing of the system's palette shows through.
    light.setResolveMask(~QPalette::ResolveMask(0));
    return light;
}

QStyle* paletteHonouringStyle(QStyle* style, std::initializer_list<QColor> faceTexts) {
    if (style != nullptr && isReadable(style->standardPalette(), faceTexts)) {
        return style;
    }
    static QStyle* const fusion = [] {
        QStyle* made = QStyleFactory::create(QStringLiteral("Fusion"));
        if (made != nullptr) {
            made->setParent(qApp); // goes with the application, after every window
        }
        return made;
    }();
    return fusion != nullptr ? fusion : style;
}
