#pragma once

#include <functional>
#include <memory>

namespace platform {

// The signals that end a program its user or its terminal no longer wants: interrupt (Ctrl-C),
// terminate, hang-up (terminal or SSH session gone) and broken pipe (reader of the output gone).
inline constexpr int kEndingSignalCount = 4;
extern const int kEndingSignals[kEndingSignalCount];

// Exit status of a program ended by signal n, as shells report it: 128 + n.
inline constexpr int kSignalExitBase = 128;

// From now on each ending signal runs beforeExit inside the handler, then ends the process
// with kSignalExitBase + the signal. beforeExit must use async-signal-safe calls only.
void ExitOnEndingSignals(void (*beforeExit)());

// From now on an interrupt (Ctrl-C) or a request to terminate asks the program to stop instead
// of ending it: StopRequested() turns true, and the program ends its work at its next step. A
// second one ends the program at once, as ExitOnEndingSignals has it. On Windows: Ctrl-C and
// Ctrl-Break at the console.
void StopOnInterrupt();
// True once an interrupt has asked the program to stop.
bool StopRequested();

// While it lives, each ending signal calls onSignal with the signal's number from the event
// loop, never from the handler. The first signal restores the default action, so a second one
// ends the program at once if it has not ended by then. The destructor restores the actions
// found at construction. One at a time per process; needs the event loop's application.
class EndingSignalNotifier {
  public:
    explicit EndingSignalNotifier(std::function<void(int signal)> onSignal);
    ~EndingSignalNotifier();
    EndingSignalNotifier(const EndingSignalNotifier&) = delete;
    EndingSignalNotifier& operator=(const EndingSignalNotifier&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
