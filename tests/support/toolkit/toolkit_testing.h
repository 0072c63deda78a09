#pragma once

// Test seams of the toolkit: an application without a screen, message boxes answered and
// recorded, beeps recorded, timers ticked by hand, an action run inside modal loops, the user's
// clicks and keys, and what the window system shows. Each backend provides them, so the forms'
// tests run unchanged on every backend.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit.h"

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

// The control's bounds as the program set them, in client pixels at 96 DPI.
inline Rect BoundsOf(const TControl& control) {
    return {control.Left(), control.Top(), control.Width(), control.Height()};
}
// The scale the form is shown at, in dots per inch: 96 at 100 %, 144 at 150 %.
int PixelsPerInch(const TForm& form);
// The window inside its frame: where it is on the screen and its size (client area and border),
// in the display's own pixels.
Rect WindowBounds(const TForm& form);
// Where the control is shown, in the display's pixels from the window's top left corner inside
// the frame.
Rect ShownBounds(const TControl& control);

// The title bar's text.
std::string ShownCaption(const TForm& form);
// Whether the title bar and the taskbar show an icon, each in the size the form's scale wants.
bool ShowsIcon(const TForm& form);
// A button's caption or a radio group's title, as shown.
std::string ShownText(const TControl& control);
// Item index of a radio group: its button's text, check mark and place in the group.
std::string ShownItemText(const TRadioGroup& group, int index);
bool ItemChecked(const TRadioGroup& group, int index);
Rect ItemBounds(const TRadioGroup& group, int index);

// Width in the display's pixels of what the control shows (a button's caption, a group's
// title) and of a radio button's text, each in the font it is drawn in.
int ShownTextWidth(const TControl& control);
int ShownItemTextWidth(const TRadioGroup& group, int index);
// The title bar: the width of its text in the title font and the room the bar leaves it
// between its icon and its buttons, in the display's pixels; nothing where the window system
// draws the title bar without the program knowing its measures.
struct TitleSpace {
    int TextWidth = 0;
    int Room = 0;
};
std::optional<TitleSpace> ShownTitle(const TForm& form);
// How many lines the memo shows its text on, the long ones wrapped.
int ShownLineCount(const TMemo& memo);
// The window moves to a display of that scale, as the window system tells a program aware of
// each display's scale. False where the backend is not told (Qt scales its windows itself).
bool MoveToDisplayOfScale(TForm& form, int dpi);

// Saves what the window shows (inside its frame) as a PNG file; false if it could not.
bool SaveScreenshot(const TForm& form, const std::string& path);

// ---- The user ------------------------------------------------------------------------------

// Clicks the radio button of item index.
void ClickItem(TRadioGroup& group, int index);
// Presses the window's close box.
void PressCloseBox(TForm& form);
// A key on the keyboard. (The backends' tables follow this order.)
enum class Key { Tab, Enter, Space, Left, Right, Up, Down };
// Activates the window and types the key, with Shift held if asked, as the keyboard sends it
// to the control with the focus; returns once what the key does has been handled.
void PressKey(TForm& form, Key key, bool shift = false);
// Presses Enter in the window.
inline void PressEnter(TForm& form) {
    PressKey(form, Key::Enter);
}
// Alt with a letter: the button whose caption marks that letter with "&" is pressed.
void PressAlt(TForm& form, char letter);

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
