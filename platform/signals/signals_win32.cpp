#include <windows.h>

#include <atomic>

#include "platform/signals/signals.h"

namespace platform {

namespace {

// Set on the thread the system runs console handlers on, read by the program between its steps.
std::atomic<bool> stopRequested{false};

BOOL WINAPI StopAtNextStep(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;  // the console closed, the user logs off: the system's own ending
    }
    // Asked twice: the next handler, the system's, ends the process, which closes its ports.
    return stopRequested.exchange(true) ? FALSE : TRUE;
}

}  // namespace

// A Windows process that ends, however it ends (Ctrl-C, its console closed, killed), has its
// handles closed by the system, its COM ports with them: nothing stays held after it, so the
// console's default handling is kept and nothing runs before the end.
void ExitOnEndingSignals(void (*)()) {}

void StopOnInterrupt() {
    ::SetConsoleCtrlHandler(StopAtNextStep, TRUE);
}

bool StopRequested() {
    return stopRequested.load();
}

}  // namespace platform
