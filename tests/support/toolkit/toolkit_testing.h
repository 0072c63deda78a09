#pragma once

// Test seams of the toolkit: an application without a screen, message boxes answered and
// recorded, beeps recorded, timers ticked by hand, an action run inside modal loops, the user's
// clicks and keys, and what the window system shows. Each backend provides them, so the forms'
// tests run unchanged on every backend.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/toolkit/Toolkit.h"

namespace platform::seams {

// Creates the application once, headless unless the environment asks for a display.
void EnsureApplication();

// Handles what is pending once: posted messages, timers due, window events.
void ProcessEvents();
// Delivers the messages posted so far, and nothing else.
void DeliverPostedMessages();

// ---- What the window system shows ----------------------------------------------------------

// A rectangle in pixels.
struct Rect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "(" << rect.Left << ", " << rect.Top << ", " << rect.Width << " x " << rect.Height
               << ")";
}

// The control's bounds as the program set them, in client pixels.
inline Rect BoundsOf(const TControl& control) {
    return {control.Left(), control.Top(), control.Width(), control.Height()};
}
// The window inside its frame: where it is on the screen and its size (client area and border).
Rect WindowBounds(const TForm& form);
// Where the control is shown, in pixels from the window's top left corner inside the frame.
Rect ShownBounds(const TControl& control);

// The title bar's text.
std::string ShownCaption(const TForm& form);
// Whether the title bar shows an icon.
bool ShowsIcon(const TForm& form);
// A button's caption or a radio group's title, as shown.
std::string ShownText(const TControl& control);
// Item index of a radio group: its button's text, check mark and place in the group.
std::string ShownItemText(const TRadioGroup& group, int index);
bool ItemChecked(const TRadioGroup& group, int index);
Rect ItemBounds(const TRadioGroup& group, int index);

// Saves what the window shows (inside its frame) as a PNG file; false if it could not.
bool SaveScreenshot(const TForm& form, const std::string& path);

// ---- The user ------------------------------------------------------------------------------

// Clicks the radio button of item index.
void ClickItem(TRadioGroup& group, int index);
// Presses the window's close box.
void PressCloseBox(TForm& form);
// Presses Enter in the window.
void PressEnter(TForm& form);

// Calls the action from the event loop after ms, and then every ms if Repeatedly, until destroyed,
// whatever ManualTimers says: a user or a watchdog acting while the program's own loop runs.
class LoopTimer {
  public:
    enum Repeat { Once, Repeatedly };
    LoopTimer(unsigned ms, Repeat repeat, std::function<void()> action);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

  private:
    struct Native;
    std::unique_ptr<Native> Peer;
};

// A nested event loop of its own: Run returns once Quit is called (from a handler or a hook) or
// after giveUpMs, whichever comes first.
class EventLoop {
  public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    void Run(unsigned giveUpMs);
    void Quit();

  private:
    struct Native;
    std::unique_ptr<Native> Peer;
};

// ---- Hooks ---------------------------------------------------------------------------------

// Answers every message box with Answer and keeps what each showed.
class MessageBoxRecorder {
  public:
    explicit MessageBoxRecorder(TModalResult answer = mrOk) {
        SetMessageBoxHook([this, answer](const MessageBoxRequest& request) {
            Boxes.push_back(request);
            return answer;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook(nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
    std::vector<MessageBoxRequest> Boxes;
};

class BeepRecorder {
  public:
    BeepRecorder() {
        SetBeepHook([this](unsigned type) { Beeps.push_back(type); });
    }
    ~BeepRecorder() { SetBeepHook(nullptr); }
    BeepRecorder(const BeepRecorder&) = delete;
    BeepRecorder& operator=(const BeepRecorder&) = delete;
    std::vector<unsigned> Beeps;
};

// While it lives, timers tick only through TTimer::Tick().
class ManualTimers {
  public:
    ManualTimers() { TTimer::SetManualTicking(true); }
    ~ManualTimers() { TTimer::SetManualTicking(false); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;
};

// While it lives, every ShowModal calls the action from inside its loop once the form is shown.
class ModalAction {
  public:
    explicit ModalAction(ModalHook action) { SetModalHook(std::move(action)); }
    ~ModalAction() { SetModalHook(nullptr); }
    ModalAction(const ModalAction&) = delete;
    ModalAction& operator=(const ModalAction&) = delete;
};

}  // namespace platform::seams
