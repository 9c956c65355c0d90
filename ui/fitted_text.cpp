#include "ui/fitted_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace {

// The smallest size tried, in points: below it a text is no longer readable, and a tool tip
// carries a text that still does not fit.
constexpr qreal smallestPointSize = 5.0;

// Where the control draws its text, and the text, in its own coordinates.
struct TextBox {
    QRectF area;
    QString text;
    bool widthCounts = true;
};

TextBox textBoxOf(QWidget* control, const QFont& font) {
    QStyleOptionButton option;
    option.initFrom(control);
    option.fontMetrics = QFontMetrics(font);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return {label->contentsRect(), label->text()};
    }
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        option.text = check->text();
        return {control->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, control),
                check->text()};
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        option.text = button->text();
        return {control->style()->subElementRect(QStyle::SE_PushButtonContents, &option, control),
                button->text()};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return {edit->contentsRect(), QStringLiteral("Xg复制"), false};
    }
    return {};
}

bool fits(QWidget* control, const QFont& font) {
    const TextBox box = textBoxOf(control, font);
    if (box.text.isEmpty() || box.area.isEmpty()) {
        return true;
    }
    const QFontMetricsF metrics(font);
    const bool wideEnough =
        !box.widthCounts || metrics.horizontalAdvance(box.text) <= box.area.width();
    return wideEnough && metrics.tightBoundingRect(box.text).height() <= box.area.height();
}

} // namespace

void fitTextInBox(QWidget* control) {
    const QFont desktop = QApplication::font(control);
    QFont font = desktop;
    qreal points = QFontInfo(desktop).pointSizeF();
    while (!fits(control, font) && points > smallestPointSize) {
        points = std::max(smallestPointSize, points - 0.5);
        font.setPointSizeF(points);
    }
    if (font == desktop) {
        control->setFont(QFont()); // the desktop's, followed when it changes
    } else {
        control->setFont(font);
    }
    const TextBox box = textBoxOf(control, font);
    control->setToolTip(fits(control, font) || !box.widthCounts ? QString() : box.text);
}
