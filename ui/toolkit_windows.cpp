// The toolkit operations on the Win32 controls of the main window.

#include "ui/toolkit_windows.h"

#include "actions/desktop_open.h"
#include "app/toolkit.h"
#include "ui/display_text_windows.h"
#include "ui/main_window_windows.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The address box holds what the user typed; the program reads and writes it in the
// system's narrow code page.
Text toNarrow(const std::wstring& wide) {
    Text text;
    if (wide.empty() || wide.size() > INT_MAX) {
        return text;
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return text;
    }
    text.resize(static_cast<size_t>(needed));
    const int made =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
    text.resize(static_cast<size_t>(made > 0 ? made : 0));
    return text;
}

std::wstring fromNarrow(std::string_view text) {
    std::wstring wide;
    if (text.empty() || text.size() > INT_MAX) {
        return wide;
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return wide;
    }
    wide.resize(static_cast<size_t>(needed));
    const int made = MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), needed);
    wide.resize(static_cast<size_t>(made > 0 ? made : 0));
    return wide;
}

class WindowsToolkit final : public Toolkit {
public:
    void clearRows() override;
    void addRow(Text text) override;
    int32_t rowCount() override;
    size_t rowLength(int32_t index) override;
    void appendRowText(Text& text, int32_t index) override;
    int32_t selectedRow() override;
    void selectRow(int32_t index) override;
    Text boxText() override;
    void setBoxText(const Text& text) override;
    void caretToEnd() override;
    bool isTicked() override;
    void showError(const Text& text) override;
    void processEvents() override;
    void beginBusy() override { setBusyDepth(++busyDepth); }
    void endBusy() override { setBusyDepth(busyDepth > 0 ? --busyDepth : 0); }
    void pause(int32_t milliseconds) override;
    void copyToClipboard(const Text& text) override;
    void openWithDesktop(const Text& text) override { openWebAddress(text); }
    [[noreturn]] void endProgram(int32_t code) override {
        std::fflush(nullptr);
        std::_Exit(code);
    }

private:
    int busyDepth = 0;
};

// The row's bytes; null out of range or with no window.
const Text* rowAt(int32_t index) {
    MainWindow* main = mainWindow();
    if (main == nullptr || index < 0 || static_cast<size_t>(index) >= main->rows.size()) {
        return nullptr;
    }
    return &main->rows[static_cast<size_t>(index)];
}

} // namespace

void installWindowsToolkit() {
    static WindowsToolkit toolkit;
    installToolkit(&toolkit);
}

void WindowsToolkit::clearRows() {
    if (MainWindow* main = mainWindow()) {
        SendMessageW(main->列表框1, LB_RESETCONTENT, 0, 0);
        main->rows.clear();
    }
}

void WindowsToolkit::addRow(Text text) {
    MainWindow* main = mainWindow();
    if (main == nullptr) {
        return;
    }
    text.resize(textView(text).size());
    const std::wstring shown = listRowWide(text);
    const LRESULT added =
        SendMessageW(main->列表框1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    // The bytes are kept only for a row the list took, so that both stay in step.
    if (added != LB_ERR && added != LB_ERRSPACE) {
        main->rows.push_back(std::move(text));
    }
}

int32_t WindowsToolkit::rowCount() {
    MainWindow* main = mainWindow();
    return main != nullptr ? static_cast<int32_t>(main->rows.size()) : 0;
}

size_t WindowsToolkit::rowLength(int32_t index) {
    const Text* row = rowAt(index);
    return row != nullptr ? row->size() : 0;
}

void WindowsToolkit::appendRowText(Text& text, int32_t index) {
    if (const Text* row = rowAt(index)) {
        text += *row;
    }
}

int32_t WindowsToolkit::selectedRow() {
    MainWindow* main = mainWindow();
    if (main == nullptr) {
        return -1;
    }
    const LRESULT selected = SendMessageW(main->列表框1, LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? -1 : static_cast<int32_t>(selected);
}

void WindowsToolkit::selectRow(int32_t index) {
    MainWindow* main = mainWindow();
    if (main == nullptr) {
        return;
    }
    const int32_t last = static_cast<int32_t>(main->rows.size()) - 1;
    if (index > last) {
        index = last;
    }
    if (index < -1) {
        index = -1;
    }
    // Selects and scrolls the row into view; -1 leaves none selected.
    SendMessageW(main->列表框1, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

Text WindowsToolkit::boxText() {
    MainWindow* main = mainWindow();
    if (main == nullptr) {
        return {};
    }
    const int length = GetWindowTextLengthW(main->编辑框1);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(main->编辑框1, wide.data(), length + 1);
    wide.resize(static_cast<size_t>(got > 0 ? got : 0));
    return toNarrow(wide);
}

void WindowsToolkit::setBoxText(const Text& text) {
    if (MainWindow* main = mainWindow()) {
        SetWindowTextW(main->编辑框1, fromNarrow(textView(text)).c_str());
    }
}

void WindowsToolkit::caretToEnd() {
    if (MainWindow* main = mainWindow()) {
        const int length = GetWindowTextLengthW(main->编辑框1);
        SendMessageW(main->编辑框1, EM_SETSEL, static_cast<WPARAM>(length), length);
        SendMessageW(main->编辑框1, EM_SCROLLCARET, 0, 0);
    }
}

bool WindowsToolkit::isTicked() {
    MainWindow* main = mainWindow();
    return main != nullptr && SendMessageW(main->选择框1, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WindowsToolkit::showError(const Text& text) {
    // No owner: the box disables every window of the program until it is dismissed.
    MessageBoxW(nullptr, displayWide(text).c_str(), L"", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    // The keys after it go to the main window, not nowhere.
    MainWindow* main = mainWindow();
    if (main != nullptr && IsWindowVisible(main->window)) {
        SetForegroundWindow(main->window);
    }
}

void WindowsToolkit::processEvents() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit request stays for the event loop to take.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        dispatchWindowMessage(message);
    }
}

void WindowsToolkit::pause(int32_t milliseconds) {
    if (milliseconds > 0) {
        Sleep(static_cast<DWORD>(milliseconds));
    }
}

void WindowsToolkit::copyToClipboard(const Text& text) {
    // Opened for the main window: a clipboard opened for no window is emptied with no
    // owner, and Windows then refuses the data put on it. Held by another program, the
    // clipboard is left alone.
    MainWindow* main = mainWindow();
    if (!OpenClipboard(main != nullptr ? main->window : nullptr)) {
        return;
    }
    EmptyClipboard();
    const std::string_view bytes = textView(text);
    // Plain narrow text: the bytes and a terminating zero, unconverted.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    if (copy != nullptr) {
        if (void* at = GlobalLock(copy)) {
            std::memcpy(at, bytes.data(), bytes.size());
            static_cast<char*>(at)[bytes.size()] = '\0';
            GlobalUnlock(copy);
            if (SetClipboardData(CF_TEXT, copy) == nullptr) {
                GlobalFree(copy);
            }
        } else {
            GlobalFree(copy);
        }
    }
    CloseClipboard();
}
