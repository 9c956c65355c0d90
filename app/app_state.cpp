#include "app/app_state.h"

#include "app/toolkit.h"

#include <cstdio>
#include <cstdlib>

AppState appState;

namespace {
bool released = false;
void (*releaseObserver)() = nullptr;
} // namespace

void initAppState() {
    appState = AppState{};
}

void releaseAppState() {
    if (released) {
        return;
    }
    released = true;
    Text().swap(appState.urlPrefix);
    Text().swap(appState.pageText);
    appState.titlePattern = Pattern{};
    appState.descPattern = Pattern{};
    appState.sizePattern = Pattern{};
    appState.mediaPattern = Pattern{};
    MatchList().swap(appState.titleMatches);
    MatchList().swap(appState.descMatches);
    MatchList().swap(appState.sizeMatches);
    MatchList().swap(appState.mediaMatches);
    Text().swap(appState.dumpText);
    if (releaseObserver != nullptr) {
        releaseObserver();
    }
}

void setReleaseObserver(void (*observer)()) {
    releaseObserver = observer;
}

void exitProgram(int32_t code) {
    releaseAppState();
    if (Toolkit* toolkit = installedToolkit()) {
        toolkit->endProgram(code);
    }
    std::fflush(nullptr);
    std::_Exit(code);
}
