#include "ui/main_window.h"

#include "app/handlers.h"
#include "parse/site.h"
#include "ui/accessible_window.h"
#include "ui/fitted_text.h"
#include "ui/native_window.h"
#include "ui/program_icon.h"
#include "ui/readable_palette.h"
#include "ui/toolkit_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>

#include <utility>
#include <vector>

const char* const mainWindowTitle = "Morvane视频地址解析器 - Palvero[palvero.example]";

namespace {

// The windows that exist, oldest first.
std::vector<MainWindow*>& existingWindows() {
    static std::vector<MainWindow*> windows;
    return windows;
}

// Every row is one pixel taller than the font's line height.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(QFontMetrics(option.font).height() + 1);
        return size;
    }
};

int32_t modifierBits(Qt::KeyboardModifiers modifiers) {
    int32_t bits = 0;
    if (modifiers & Qt::ControlModifier) {
        bits |= 1;
    }
    if (modifiers & Qt::ShiftModifier) {
        bits |= 2;
    }
    if (modifiers & Qt::AltModifier) {
        bits |= 4;
    }
    return bits;
}

// The colours the window draws straight on its face colour: the labels' and the check
// box's text.
const QColor labelColour(0, 0, 0);
const QColor checkBoxColour(0, 0, 255);

QPalette withColour(QPalette palette, QPalette::ColorRole role, const QColor& colour) {
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    return palette;
}

} // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      标签1(new QLabel(this)), 编辑框1(new QLineEdit(this)), 按钮1(new QPushButton(this)),
      标签2(new QLabel(this)), 选择框1(new QCheckBox(this)), 列表框1(new QListWidget(this)) {
    describeMainWindowAsFrame();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(mainWindowTitle));
    setWindowIcon(programIcon());
    applyReadablePalette();
    setFixedSize(mainWindowWidth, mainWindowHeight);

    for (QLabel* label : {标签1, 标签2}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setPalette(withColour(label->palette(), QPalette::WindowText, labelColour));
        label->setFocusPolicy(Qt::NoFocus);
    }
    标签1->setObjectName(QStringLiteral("标签1"));
    标签1->setGeometry(10, 10, 400, 20);
    标签1->setText(
        QString::fromUtf8("复制视频所在页面的地址（浏览器地址栏），输入到下方并点击获取。"));

    编辑框1->setObjectName(QStringLiteral("编辑框1"));
    编辑框1->setGeometry(10, 30, 400, 20);
    编辑框1->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid #808080; background: #ffffff; color: #000000; }"));
    编辑框1->setText(QString::fromUtf8(sitePrefix.data(), qsizetype(sitePrefix.size())) +
                     QStringLiteral("v/38/38534.shtml"));
    编辑框1->setCursorPosition(0);
    编辑框1->installEventFilter(this);

    按钮1->setObjectName(QStringLiteral("按钮1"));
    按钮1->setGeometry(420, 30, 70, 20);
    按钮1->setText(QString::fromUtf8("获取地址"));
    按钮1->setDefault(true);
    按钮1->installEventFilter(this);
    connect(按钮1, &QPushButton::clicked, this, [this] {
        if (!closed) {
            onGetAddressClicked();
        }
    });

    标签2->setObjectName(QStringLiteral("标签2"));
    标签2->setGeometry(10, 70, 400, 20);
    标签2->setText(QString::fromUtf8("获取结果( 请双击复制链接 or 右击-打开下载链接 )"));

    选择框1->setObjectName(QStringLiteral("选择框1"));
    选择框1->setGeometry(420, 70, 80, 20);
    选择框1->setText(QString::fromUtf8("调试输出"));
    {
        QPalette palette = withColour(选择框1->palette(), QPalette::WindowText, checkBoxColour);
        选择框1->setPalette(withColour(palette, QPalette::ButtonText, checkBoxColour));
    }
    选择框1->installEventFilter(this);

    列表框1->setObjectName(QStringLiteral("列表框1"));
    列表框1->setGeometry(10, 90, 480, 110);
    列表框1->setSelectionMode(QAbstractItemView::SingleSelection);
    列表框1->setSortingEnabled(false);
    列表框1->setFrameStyle(QFrame::Box | QFrame::Plain);
    列表框1->setLineWidth(1);
    列表框1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    列表框1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    列表框1->setTextElideMode(Qt::ElideNone);
    列表框1->setWordWrap(false);
    列表框1->setUniformItemSizes(true);
    列表框1->setItemDelegate(new RowDelegate(列表框1));
    {
        QPalette palette = withColour(列表框1->palette(), QPalette::Text, QColor(255, 0, 0));
        列表框1->setPalette(withColour(palette, QPalette::Base, QColor(255, 255, 255)));
    }
    列表框1->installEventFilter(this);
    列表框1->viewport()->installEventFilter(this);

    // Screen readers name the address box by the instruction line and the list by its
    // caption (Qt's list takes no name from a buddy). The label texts hold no "&", so a
    // buddy adds no keyboard shortcut.
    for (auto [label, control] : {std::pair<QLabel*, QWidget*>{标签1, 编辑框1}, {标签2, 列表框1}}) {
        label->setBuddy(control);
        control->setAccessibleName(label->text());
    }

    setTabOrder(编辑框1, 按钮1);
    setTabOrder(按钮1, 列表框1);
    setTabOrder(列表框1, 选择框1);
    setTabOrder(选择框1, 编辑框1);
    编辑框1->setFocus();

    fitTexts();

    installEventFilter(this);
    existingWindows().push_back(this);
    installQtToolkit();
    addOwnFrame(this);
    requestFrameExtents(this); // answered while the start-up check runs
}

MainWindow::~MainWindow() {
    std::erase(existingWindows(), this);
}

MainWindow* newestMainWindow() {
    const std::vector<MainWindow*>& windows = existingWindows();
    return windows.empty() ? nullptr : windows.back();
}

QRect centredClientRect(const QRect& area, const QSize& outer, const QMarginsF& frame) {
    const int left = area.x() + (area.width() - outer.width()) / 2;
    const int top = area.y() + (area.height() - outer.height()) / 2;
    return {left + qRound(frame.left()), top + qRound(frame.top()),
            qRound(outer.width() - frame.left() - frame.right()),
            qRound(outer.height() - frame.top() - frame.bottom())};
}

void MainWindow::showCentred() {
    placeInFrame();
    // Some window managers tell the frame only once the window is mapped: then the
    // window is placed again, once, instead of waiting for them before it shows.
    watchFrameExtents(this, [this] {
        if (!frameSettled) {
            frameSettled = placeInFrame();
        }
    });
    show();
    activateWindow();
    编辑框1->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::applyReadablePalette() {
    QStyle* drawing = paletteHonouringStyle(QApplication::style(), {labelColour, checkBoxColour});
    if (drawing != style()) {
        // A widget's style does not pass to its children: each gets it.
        setStyle(drawing);
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setStyle(drawing);
        }
    }
    setPalette(
        readablePalette(QApplication::palette(this), *style(), {labelColour, checkBoxColour}));
}

void MainWindow::fitTexts() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{标签1, 编辑框1, 按钮1, 标签2, 选择框1}) {
        fitTextInBox(control);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyReadablePalette();
    } else if (event->type() == QEvent::ApplicationFontChange ||
               event->type() == QEvent::FontChange) {
        // The desktop's font reaches the window as a change of its own font. Fitted once
        // every control has taken the new font, which comes after the window's change and
        // would undo a size chosen now.
        QTimer::singleShot(0, this, [this] { fitTexts(); });
    }
    QWidget::changeEvent(event);
}

bool MainWindow::placeInFrame() {
    const QMarginsF frame = frameExtents(this);
    if (frame == placedFrame && placed) {
        return false;
    }
    placed = true;
    placedFrame = frame;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
    const QRect client = centredClientRect(area, QSize(mainWindowWidth, mainWindowHeight), frame);
    setFixedSize(client.size());
    setGeometry(client);
    // The frame is counted in device pixels, which whole logical pixels cannot always add
    // up to: the last pixel is placed natively.
    centreOuterInDevicePixels(this, QSize(mainWindowWidth, mainWindowHeight));
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (closed) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool modified =
            (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) != 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!modified) {
                按钮1->click();
                return true;
            }
            // A default button would click on Ctrl/Shift/Alt+Enter too.
            return watched == 按钮1;
        }
        if (key->key() == Qt::Key_Escape && !modified) {
            close();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const int32_t keys = modifierBits(mouse->modifiers());
        if (watched == 编辑框1 && mouse->button() == Qt::LeftButton) {
            onAddressBoxPressed(at.x(), at.y(), keys);
            return false; // the box still takes the press: focus and caret
        }
        if (watched == 列表框1->viewport() && mouse->button() == Qt::RightButton) {
            onResultRightPressed(at.x(), at.y(), keys);
            return true; // a right press never changes the selection
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == 列表框1->viewport()) {
            if (mouse->button() == Qt::RightButton) {
                // A quick second right press arrives as a double-click.
                const QPoint at = mouse->position().toPoint();
                onResultRightPressed(at.x(), at.y(), modifierBits(mouse->modifiers()));
                return true;
            }
            if (mouse->button() == Qt::LeftButton) {
                onResultDoubleClicked(); // the first press has selected the row by now
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    closed = true;
    event->accept();
}
