// The program from its first step to its exit code on Windows: the window, the start-up
// check, the event loop, and the end.

#include "app/startup.h"

#include "app/app_state.h"
#include "app/handlers.h"
#include "parse/fetch.h"
#include "ui/main_window_windows.h"
#include "ui/toolkit_windows.h"

#include <windows.h>

#include <cstdlib>

namespace {

// Sizes follow each monitor's dots per inch. The manifest says so already; this covers a
// copy of the program started without it.
void followMonitorDpi() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContextFunction = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<SetContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(-4))) {
        return;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        return; // set already, by the manifest
    }
    SetProcessDPIAware();
}

} // namespace

int runProgram(int, char**) {
    initAppState();
    std::atexit(releaseAppState);
    followMonitorDpi();

    installWindowsToolkit();
    if (!createMainWindow()) {
        MessageBoxW(nullptr, L"程序窗口无法创建。", L"", MB_OK | MB_ICONERROR | MB_TASKMODAL);
        releaseAppState();
        return 1;
    }
    onWindowCreated();

    if (mainWindow() != nullptr) {
        showMainWindowCentred();
        runMessageLoop();
    }
    releaseAppState();
    closeFetchContext();
    return 0;
}
