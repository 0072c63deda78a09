#include <signal.h>
#include <unistd.h>

#include "platform/signals/signals.h"

namespace platform {

const int kEndingSignals[kEndingSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

namespace {

// Read by the handler only; set once before any handler is installed.
void (*exitAction)() = nullptr;

extern "C" void ExitAfterAction(int signal) {
    if (exitAction != nullptr) {
        exitAction();
    }
    _exit(kSignalExitBase + signal);
}

}  // namespace

void ExitOnEndingSignals(void (*beforeExit)()) {
    exitAction = beforeExit;
    struct sigaction action {};
    action.sa_handler = ExitAfterAction;
    sigfillset(&action.sa_mask);  // no second ending signal cuts the release short
    for (const int signal : kEndingSignals) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace platform
