// The program from its first step to its exit code: the application, the window, the
// event loop, and the end.

#include "app/startup.h"

#include "app/app_state.h"
#include "app/handlers.h"
#include "parse/fetch.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// How long the toolkit's own clean-up may take once the window has closed. It has been
// seen to hang for good inside the Wayland client's teardown; the program ends anyway.
constexpr std::chrono::seconds teardownLimit{3};

void endAfterTeardownLimit() {
    std::fflush(nullptr);
    std::thread([] {
        std::this_thread::sleep_for(teardownLimit);
        _exit(0);
    }).detach();
}

} // namespace

int runProgram(int argc, char** argv) {
    initAppState();
    std::atexit(releaseAppState);

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPointer<MainWindow> window = new MainWindow();
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
    onWindowCreated();

    if (window) {
        window->showCentred();
        QApplication::exec();
    }
    delete window; // a window still open when the loop ends goes with the program

    releaseAppState();
    closeFetchContext();
    endAfterTeardownLimit();
    return 0; // the toolkit's clean-up runs as `application` goes
}
