// The program from its first step to its exit code: the application, the window, the
// event loop, and the end.

#include "app/startup.h"

#include "app/app_state.h"
#include "app/handlers.h"
#include "parse/fetch.h"
#include "ui/main_window.h"
#include "ui/session_platform.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The command line the toolkit gets: the program's own, plus the platform the session calls
// for unless the command line names one. Kept for the application's whole life, as the
// toolkit keeps pointers into it.
struct ToolkitArguments {
    std::string platform;
    std::vector<char*> pointers;
    int count = 0;
};

void addSessionPlatform(ToolkitArguments& arguments, int argc, char** argv) {
    arguments.pointers.assign(argv, argv + argc);
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        named = named || std::strcmp(argv[i], "-platform") == 0;
    }
    if (!named) {
        arguments.platform = sessionPlatform([](const char* name) { return std::getenv(name); });
    }
    if (!arguments.platform.empty()) {
        static char option[] = "-platform";
        arguments.pointers.push_back(option);
        arguments.pointers.push_back(arguments.platform.data());
    }
    arguments.count = int(arguments.pointers.size());
    arguments.pointers.push_back(nullptr);
}

} // namespace

int runProgram(int argc, char** argv) {
    initAppState();
    std::atexit(releaseAppState);

    ToolkitArguments arguments;
    addSessionPlatform(arguments, argc, argv);
    QApplication application(arguments.count, arguments.pointers.data());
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
