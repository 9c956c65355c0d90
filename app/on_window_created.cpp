// The window exists, not yet shown: check that the Internet can be reached, or tell the
// user and end the program.

#include "app/app_state.h"
#include "app/handlers.h"
#include "app/probe.h"
#include "app/toolkit.h"

void onWindowCreated() {
    if (probeConnection() == 1) {
        caretToEnd();
        return;
    }
    showError("网络连接失败! 为了避免出错,程序即将退出。");
    pause(3000);
    exitProgram(0);
}
