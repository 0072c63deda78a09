/*
 * Ending signals reach the Qt event loop through a pipe: the handler writes the signal number as
 * one byte to its non-blocking write end, and a socket notifier on the read end calls onSignal
 * from the loop. The constructor saves the previous actions and installs the handlers only once
 * the pipe and notifier exist; the destructor puts those actions back before closing the pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/signals/signals.h"
#include "platform/util/fd_posix.h"

namespace platform {

namespace {

// Write end of the notifier's pipe: the handler's only link to the event loop.
volatile sig_atomic_t notifyFd = -1;

extern "C" void NotifyLoop(int signal) {
    // The write can change errno, which the interrupted code may be reading, so it is restored
    // before returning.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; the byte can be lost without harm.
    [[maybe_unused]] const ssize_t ignored = ::write(notifyFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

struct EndingSignalNotifier::State {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    std::array<struct sigaction, kEndingSignalCount> previous{};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> onSignal;
};

EndingSignalNotifier::EndingSignalNotifier(std::function<void(int signal)> onSignal)
    : state_(std::make_unique<State>()) {
    state_->onSignal = std::move(onSignal);
    std::array<int, 2> pipe{-1, -1};
    if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // no pipe: the signals keep their default action and still end the program
    }
    state_->readEnd.Reset(pipe[0]);
    state_->writeEnd.Reset(pipe[1]);
    notifyFd = state_->writeEnd.Get();
    state_->notifier =
        std::make_unique<QSocketNotifier>(state_->readEnd.Get(), QSocketNotifier::Read);
    State* state = state_.get();
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, [state] {
        unsigned char byte = 0;
        // The read end is non-blocking: the loop takes every queued byte, one per signal, and
        // stops once the pipe is empty.
        while (::read(state->readEnd.Get(), &byte, 1) == 1) {
            if (state->onSignal) {
                state->onSignal(byte);
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = NotifyLoop;
    // SA_RESETHAND returns each signal to its default action once it has been caught, so a second
    // one of that kind ends the program; SA_RESTART resumes interrupted system calls.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        sigaction(kEndingSignals[i], &action, &state_->previous[static_cast<size_t>(i)]);
    }
}

EndingSignalNotifier::~EndingSignalNotifier() {
    if (!state_->readEnd.Valid()) {
        return;
    }
    for (int i = 0; i < kEndingSignalCount; ++i) {
        sigaction(kEndingSignals[i], &state_->previous[static_cast<size_t>(i)], nullptr);
    }
    // The handlers are already restored, so no handler writes to the descriptor once it is closed.
    notifyFd = -1;
    state_->notifier.reset();
    state_->readEnd.Reset();
    state_->writeEnd.Reset();
}

}  // namespace platform
