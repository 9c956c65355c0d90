#include "ui/main_window_windows.h"

#include "app/handlers.h"
#include "parse/site.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <string>

const wchar_t* const mainWindowTitle = L"Morvane视频地址解析器 - Palvero[palvero.example]";

namespace {

constexpr wchar_t windowClassName[] = L"MorvaneResolverWindow";

// Control identifiers: none of them IDOK (1) or IDCANCEL (2), which the dialog keys send.
enum ControlId : int { idLabel1 = 101, idAddressBox, idButton, idLabel2, idCheckBox, idResultList };

// The icon in the program's resources.
constexpr int programIconId = 1;

const COLORREF labelColour = RGB(0, 0, 0);
const COLORREF checkBoxColour = RGB(0, 0, 255);
const COLORREF rowColour = RGB(255, 0, 0);
const COLORREF boxTextColour = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);

MainWindow* current = nullptr;
int busyDepth = 0;

// One control: its place at 96 dots per inch, relative to the client area.
struct Placement {
    HWND MainWindow::*control;
    int left, top, width, height;
};

constexpr Placement placements[] = {
    {&MainWindow::标签1, 10, 10, 400, 20},   {&MainWindow::编辑框1, 10, 30, 400, 20},
    {&MainWindow::按钮1, 420, 30, 70, 20},   {&MainWindow::标签2, 10, 70, 400, 20},
    {&MainWindow::选择框1, 420, 70, 80, 20}, {&MainWindow::列表框1, 10, 90, 480, 110},
};

int scaled(int value, UINT dpi) {
    return MulDiv(value, static_cast<int>(dpi), 96);
}

// The system's dots per inch, for which its stock objects are made.
UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The dots per inch of the monitor the window is on (Windows 10 1607 and later), else the
// system's.
UINT dpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi > 0) {
            return dpi;
        }
    }
    return systemDpi();
}

// The system's default GUI font, at the size it has for the system's dots per inch
// carried over to `dpi`.
HFONT makeGuiFont(UINT dpi) {
    LOGFONTW font{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) != sizeof font) {
        return nullptr;
    }
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
    return CreateFontIndirectW(&font);
}

// Sizes the window and places the controls for `dpi`, keeping the window's top left
// corner; makes the font for it.
void layOut(MainWindow& main, UINT dpi) {
    main.dpi = dpi;
    HFONT font = makeGuiFont(dpi);
    HFONT oldFont = main.font;
    main.font = font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(main.window, WM_SETFONT, reinterpret_cast<WPARAM>(main.font), FALSE);
    for (const Placement& place : placements) {
        HWND control = main.*place.control;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(main.font), FALSE);
        SetWindowPos(control, nullptr, scaled(place.left, dpi), scaled(place.top, dpi),
                     scaled(place.width, dpi), scaled(place.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Every row one pixel taller than the font's own row height, which the list has just
    // taken from the font.
    const LRESULT rowHeight = SendMessageW(main.列表框1, LB_GETITEMHEIGHT, 0, 0);
    if (rowHeight != LB_ERR && rowHeight > 0) {
        SendMessageW(main.列表框1, LB_SETITEMHEIGHT, 0, MAKELPARAM(rowHeight + 1, 0));
    }
    SetWindowPos(main.window, nullptr, 0, 0, scaled(mainWindowWidth, dpi),
                 scaled(mainWindowHeight, dpi), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(main.window, nullptr, TRUE);
    if (oldFont != nullptr && oldFont != main.font &&
        oldFont != static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
        DeleteObject(oldFont);
    }
}

int32_t modifierBits(WPARAM mouseKeys) {
    int32_t bits = 0;
    if ((mouseKeys & MK_CONTROL) != 0) {
        bits |= 1;
    }
    if ((mouseKeys & MK_SHIFT) != 0) {
        bits |= 2;
    }
    if (GetKeyState(VK_MENU) < 0) {
        bits |= 4;
    }
    return bits;
}

bool anyModifierHeld() {
    return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
}

void clickButton() {
    if (current != nullptr) {
        onGetAddressClicked();
    }
}

// The address box: a left press empties it first, then the box takes the press as usual
// (focus, caret at the pressed point).
LRESULT CALLBACK addressBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
    if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && current != nullptr) {
        onAddressBoxPressed(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), modifierBits(wParam));
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// The result list: a right press (a quick second one arrives as a double-click) runs its
// handler, then goes on to the list, which does not select on it.
LRESULT CALLBACK resultListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
    if ((message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) && current != nullptr) {
        onResultRightPressed(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), modifierBits(wParam));
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

HBRUSH faceBrush() {
    return GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT onControlColour(MainWindow& main, UINT message, HDC dc, HWND control) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        SetTextColor(dc, control == main.选择框1 ? checkBoxColour : labelColour);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(faceBrush());
    case WM_CTLCOLOREDIT:
        SetTextColor(dc, boxTextColour);
        SetBkColor(dc, white);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    default: // WM_CTLCOLORLISTBOX
        SetTextColor(dc, rowColour);
        SetBkColor(dc, white);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
}

HCURSOR busyCursor() {
    return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* main = current != nullptr && current->window == window ? current : nullptr;
    if (main == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == idButton && code == BN_CLICKED) {
            clickButton();
        } else if (id == idResultList && code == LBN_DBLCLK) {
            onResultDoubleClicked(); // the first press has selected the row by now
        }
        return 0;
    }
    case DM_GETDEFID:
        return MAKELRESULT(idButton, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return onControlColour(*main, message, reinterpret_cast<HDC>(wParam),
                               reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            main->lastFocus = focus != nullptr && IsChild(window, focus) ? focus : nullptr;
        } else if (HIWORD(wParam) == 0) { // not minimised
            SetFocus(main->lastFocus != nullptr && IsWindow(main->lastFocus) ? main->lastFocus
                                                                             : main->编辑框1);
        }
        return 0;
    case WM_SETCURSOR:
        if (busyDepth > 0) {
            SetCursor(busyCursor());
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        layOut(*main, HIWORD(wParam));
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        // From here on the handlers see no window: reads give nothing, writes do nothing.
        if (main->font != nullptr && main->font != GetStockObject(DEFAULT_GUI_FONT)) {
            DeleteObject(main->font);
        }
        delete main;
        current = nullptr;
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeControl(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

std::wstring initialAddress() {
    std::wstring address(sitePrefix.begin(), sitePrefix.end());
    address += L"v/38/38534.shtml";
    return address;
}

bool registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(programIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(programIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = faceBrush();
    windowClass.lpszClassName = windowClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

bool createMainWindow() {
    if (current != nullptr) {
        return true;
    }
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerWindowClass(instance)) {
        return false;
    }
    auto* main = new MainWindow();
    current = main;
    // Fixed frame: title bar, system menu, minimise and close; no sizing, no maximise.
    main->window = CreateWindowExW(0, windowClassName, mainWindowTitle,
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, mainWindowWidth, mainWindowHeight,
                                   nullptr, nullptr, instance, nullptr);
    if (main->window == nullptr) {
        delete main;
        current = nullptr;
        return false;
    }
    // Created in the order the Tab key walks them: address box, button, list, check box.
    main->标签1 = makeControl(main->window, L"STATIC",
                              L"复制视频所在页面的地址（浏览器地址栏），输入到下方并点击获取。",
                              SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, idLabel1);
    main->编辑框1 =
        makeControl(main->window, L"EDIT", initialAddress().c_str(),
                    WS_BORDER | WS_TABSTOP | WS_GROUP | ES_LEFT | ES_AUTOHSCROLL, idAddressBox);
    main->按钮1 =
        makeControl(main->window, L"BUTTON", L"获取地址",
                    WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON | BS_CENTER | BS_VCENTER, idButton);
    main->标签2 =
        makeControl(main->window, L"STATIC", L"获取结果( 请双击复制链接 or 右击-打开下载链接 )",
                    SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, idLabel2);
    main->列表框1 = makeControl(main->window, L"LISTBOX", L"",
                                WS_BORDER | WS_TABSTOP | WS_GROUP | WS_VSCROLL | LBS_NOTIFY |
                                    LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS,
                                idResultList);
    main->选择框1 =
        makeControl(main->window, L"BUTTON", L"调试输出",
                    WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER, idCheckBox);
    for (const Placement& place : placements) {
        if (main->*place.control == nullptr) {
            DestroyWindow(main->window);
            return false;
        }
    }
    // The visual style draws a check box's text in its own colour: this one keeps the
    // classic look, which takes the window's blue.
    SetWindowTheme(main->选择框1, L"", L"");
    // No limit of the box's own: the control's largest.
    SendMessageW(main->编辑框1, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(main->编辑框1, EM_SETSEL, 0, 0);
    SetWindowSubclass(main->编辑框1, addressBoxProc, 1, 0);
    SetWindowSubclass(main->列表框1, resultListProc, 1, 0);
    layOut(*main, dpiOf(main->window));
    return true;
}

MainWindow* mainWindow() {
    return current;
}

void showMainWindowCentred() {
    MainWindow* main = current;
    if (main == nullptr) {
        return;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromWindow(main->window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        screen = monitor.rcMonitor;
    }
    // The monitor the window will stand on decides its size.
    const UINT dpi = dpiOf(main->window);
    if (dpi != main->dpi) {
        layOut(*main, dpi);
    }
    const int width = scaled(mainWindowWidth, main->dpi);
    const int height = scaled(mainWindowHeight, main->dpi);
    SetWindowPos(main->window, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(main->window, SW_SHOW);
    SetForegroundWindow(main->window);
    SetFocus(main->编辑框1);
}

void dispatchWindowMessage(MSG& message) {
    MainWindow* main = current;
    const bool inWindow = main != nullptr && (message.hwnd == main->window ||
                                              IsChild(main->window, message.hwnd) != FALSE);
    if (inWindow && message.message == WM_KEYDOWN && !anyModifierHeld()) {
        if (message.wParam == VK_RETURN) {
            clickButton();
            return;
        }
        if (message.wParam == VK_ESCAPE) {
            SendMessageW(main->window, WM_CLOSE, 0, 0);
            return;
        }
    }
    const bool enterOrEsc = message.message == WM_KEYDOWN &&
                            (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE);
    // The dialog keys (Tab, Shift+Tab); a modified Enter or Esc goes to the control as it is.
    if (inWindow && !enterOrEsc && IsDialogMessageW(main->window, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void runMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        dispatchWindowMessage(message);
    }
}

void setBusyDepth(int depth) {
    busyDepth = depth > 0 ? depth : 0;
    if (busyDepth > 0) {
        SetCursor(busyCursor());
        return;
    }
    // Back to the pointer of whatever the pointer stands on, at once.
    POINT at;
    if (current == nullptr || !GetCursorPos(&at)) {
        return;
    }
    HWND under = WindowFromPoint(at);
    if (under == current->window || IsChild(current->window, under)) {
        SendMessageW(
            under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
            MAKELPARAM(SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), WM_MOUSEMOVE));
    } else {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    }
}
