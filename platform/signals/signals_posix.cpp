#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/signals/signals.h"

namespace platform {

const int kEndingSignals[kEndingSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

namespace {

// Read by the handler only; set once before any handler is installed.
void (*exitAction)() = nullptr;

// Set by the handler, read by the program between its steps.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the handler may only touch a lock-free flag");

extern "C" void ExitAfterAction(int signal) {
    if (exitAction != nullptr) {
        exitAction();
    }
    _exit(kSignalExitBase + signal);
}

extern "C" void StopAtNextStep(int signal) {
    if (stopRequested.exchange(true)) {
        ExitAfterAction(signal);  // asked twice: the user wants out now
    }
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // no second ending signal cuts the release short
    sigaction(signal, &action, nullptr);
}

}  // namespace

void ExitOnEndingSignals(void (*beforeExit)()) {
    exitAction = beforeExit;
    for (const int signal : kEndingSignals) {
        Handle(signal, ExitAfterAction);
    }
}

void StopOnInterrupt() {
    for (const int signal : {SIGINT, SIGTERM}) {
        Handle(signal, StopAtNextStep);
    }
}

bool StopRequested() {
    return stopRequested.load();
}

}  // namespace platform
