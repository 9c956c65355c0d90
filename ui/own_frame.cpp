#include "ui/own_frame.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace {

// The frame's widths: the same as the toolkit's own frame, so that the client area is as
// large as it would be there.
constexpr int borderWidth = 3;
constexpr int titleHeight = 30;
constexpr int buttonSize = 18;
constexpr int buttonSpacing = 5;
constexpr int buttonsRightMargin = 8;

// Covers the whole window, below its controls: paints the title bar and the border and
// moves or minimises or closes the window from the title bar.
class OwnFrame : public QWidget {
public:
    OwnFrame(QWidget* window, bool followImposedStates)
        : QWidget(window), followStates(followImposedStates) {
        setObjectName(QStringLiteral("ownFrame"));
        setFocusPolicy(Qt::NoFocus);
        setGeometry(window->rect());
        lower();
        window->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& colours = palette();
        painter.fillRect(rect(), colours.color(QPalette::Window));
        painter.setPen(colours.color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawLine(borderWidth, titleHeight - 1, width() - borderWidth - 1, titleHeight - 1);

        const QColor ink = colours.color(isActiveWindow() ? QPalette::Active : QPalette::Disabled,
                                         QPalette::WindowText);
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(ink);
        const QRect titleArea(borderWidth + buttonSpacing, 0,
                              minimiseButton().left() - buttonSpacing - borderWidth - buttonSpacing,
                              titleHeight);
        painter.drawText(titleArea, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight,
                                                          titleArea.width()));

        QPen pen(ink, 2);
        painter.setPen(pen);
        const QRect minimise = minimiseButton().adjusted(5, 5, -5, -5);
        painter.drawLine(minimise.bottomLeft(), minimise.bottomRight());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF cross = QRectF(closeButton()).adjusted(5, 5, -5, -5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.bottomLeft(), cross.topRight());
    }

    // The frame covers the window whatever its size; the title's colour follows the
    // window's activation.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            setGeometry(window()->rect());
            keepOwnSize();
        } else if (event->type() == QEvent::Show) {
            // After the window's own show handling, which may fix its size once more.
            if (followStates) {
                QTimer::singleShot(0, this, [this] { followCompositorStates(); });
            }
        } else if (event->type() == QEvent::ActivationChange ||
                   event->type() == QEvent::WindowTitleChange) {
            update();
        }
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        pressed = Button::None;
        if (event->button() != Qt::LeftButton || at.y() >= titleHeight) {
            event->ignore();
            return;
        }
        if (closeButton().contains(at)) {
            pressed = Button::Close;
        } else if (minimiseButton().contains(at)) {
            pressed = Button::Minimise;
        } else {
            dragFrom = at;
        }
    }

    // A drag on the title bar moves the window; a click alone starts nothing.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragFrom || !(event->buttons() & Qt::LeftButton)) {
            return;
        }
        if ((event->position().toPoint() - *dragFrom).manhattanLength() >=
            QApplication::startDragDistance()) {
            dragFrom.reset();
            if (QWindow* handle = window()->windowHandle()) {
                handle->startSystemMove();
            }
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        const Button was = pressed;
        pressed = Button::None;
        dragFrom.reset();
        if (was == Button::Close && closeButton().contains(at)) {
            window()->close();
        } else if (was == Button::Minimise && minimiseButton().contains(at)) {
            window()->showMinimized();
        }
    }

    // The window has one size: a double-click on the title bar changes nothing.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    enum class Button { None, Close, Minimise };

    // A compositor may maximise or fullscreen a window that did not ask for it (a key
    // binding, for one), and then insists that the window be exactly the size it sends,
    // or it ends the program. A fixed-size window cannot be, so the window gives up its
    // upper bound and keeps its own size by itself in every other state.
    void followCompositorStates() {
        QWidget* shown = window();
        if (shown->minimumSize() != shown->maximumSize()) {
            return; // not of a fixed size
        }
        ownSize = shown->minimumSize();
        shown->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void keepOwnSize() {
        QWidget* shown = window();
        if (ownSize.isEmpty() || shown->size() == ownSize ||
            (shown->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            return;
        }
        QTimer::singleShot(0, this, [this] {
            QWidget* back = window();
            if (!(back->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                back->resize(ownSize);
            }
        });
    }

    QSize ownSize;
    bool followStates;

    QRect closeButton() const {
        return {width() - buttonsRightMargin - buttonSize, (titleHeight - buttonSize) / 2,
                buttonSize, buttonSize};
    }
    // Where the toolkit's frame has it, with no button in the place of its maximise button:
    // a click there does what a click on the title bar does.
    QRect minimiseButton() const {
        return closeButton().translated(-2 * (buttonSize + buttonSpacing), 0);
    }

    Button pressed = Button::None;
    std::optional<QPoint> dragFrom;
};

} // namespace

void installOwnFrame(QWidget* window, bool followImposedStates) {
    // Only without the button hints: with them the toolkit puts its own frame back.
    window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    const QMargins frame(borderWidth, titleHeight, borderWidth, borderWidth);
    if (window->layout() != nullptr) {
        window->setContentsMargins(frame); // the layout keeps inside them
    } else {
        for (QObject* child : window->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child);
                widget != nullptr && !widget->isWindow()) {
                widget->move(widget->pos() + QPoint(frame.left(), frame.top()));
            }
        }
    }
    new OwnFrame(window, followImposedStates);
}
