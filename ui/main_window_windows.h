#pragma once
// The program's one window on Windows: its six standard controls, their look, and which
// handler each event calls. The handlers reach the controls only through the toolkit
// operations (ui/toolkit_windows.h).

#include "parse/text.h"

#include <windows.h>

#include <vector>

// "Morvane视频地址解析器 - Palvero" followed by the publisher's domain in brackets.
extern const wchar_t* const mainWindowTitle;

// The outer size of the window at 96 dots per inch, frame and title bar included; it
// grows with the monitor's dots per inch.
inline constexpr int mainWindowWidth = 505;
inline constexpr int mainWindowHeight = 250;

struct MainWindow {
    HWND window = nullptr;
    HWND 标签1 = nullptr;
    HWND 编辑框1 = nullptr;
    HWND 按钮1 = nullptr;
    HWND 标签2 = nullptr;
    HWND 选择框1 = nullptr;
    HWND 列表框1 = nullptr;
    // Each row's exact bytes, in list order; the list itself holds only what is drawn.
    std::vector<Text> rows;
    // The monitor's dots per inch the window is laid out for, and the font made for them.
    UINT dpi = 96;
    HFONT font = nullptr;
    // The control that had the keyboard focus when the window was last deactivated.
    HWND lastFocus = nullptr;
};

// Creates the window hidden, with all its controls, laid out for the monitor it is on.
// False when the system refused it.
bool createMainWindow();

// The window until it is destroyed (closed by the user); nullptr before and after.
MainWindow* mainWindow();

// Shows the window centred on its monitor, outer size frame included, active and with
// the keyboard focus in the address box.
void showMainWindowCentred();

// Hands one message to where it goes: Enter (without Ctrl, Shift or Alt) anywhere in the
// window clicks the button and Esc closes the window, both without going further; Tab
// and Shift+Tab move the focus between the controls; everything else goes to its window.
void dispatchWindowMessage(MSG& message);

// Handles messages until the quit request that the window's destruction makes.
void runMessageLoop();

// The number of busy scopes open: while it is above 0 the pointer over the program's
// windows is the busy one.
void setBusyDepth(int depth);
