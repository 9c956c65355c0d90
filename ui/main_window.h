#pragma once
// The program's one window: its controls, their look, and which handler each event
// calls. The handlers reach the controls only through the toolkit operations.

#include <QMarginsF>
#include <QRect>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Morvane视频地址解析器 - Palvero" followed by the publisher's domain in brackets.
extern const char* const mainWindowTitle;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Creates the window hidden, with all its controls. The toolkit operations work on
    // the newest window that exists.
    MainWindow();
    ~MainWindow() override;

    // Shows the window centred on the screen, outer size frame included, active and
    // with the focus in the address box.
    void showCentred();

    // Once closed, the window is gone for the handlers: no event reaches them any more.
    bool isClosed() const { return closed; }

    QLabel* 标签1;
    QLineEdit* 编辑框1;
    QPushButton* 按钮1;
    QLabel* 标签2;
    QCheckBox* 选择框1;
    QListWidget* 列表框1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Keeps the system's palette while the window's own colours are readable on it, and
    // switches the whole window to a light palette where they are not.
    void applyReadablePalette();
    // Gives each control whose text would be cut by the desktop's font a smaller size of it.
    void fitTexts();
    // Sizes and places the window for the frame known now; false when that frame is the
    // one it was placed for already.
    bool placeInFrame();

    bool closed = false;
    bool placed = false;
    bool frameSettled = false;
    QMarginsF placedFrame;
};

// The newest main window that has been created and not yet destroyed; nullptr when there
// is none. A window made while another exists takes over until it goes.
MainWindow* newestMainWindow();

// The outer size of the window, frame and title bar included.
inline constexpr int mainWindowWidth = 505;
inline constexpr int mainWindowHeight = 250;

// The client area of a window whose outer rectangle, `frame` included, is `outer` centred
// in `area` (rounded towards the top left). All in logical units.
QRect centredClientRect(const QRect& area, const QSize& outer, const QMarginsF& frame);
