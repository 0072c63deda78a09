#pragma once

// What a backend of the toolkit provides, and what it may call back. The toolkit's own sources
// (application.cpp, controls.cpp, form.cpp) keep every rule the forms rely on: handles, posted
// message lookup, auto size, radio layout, modal results, timer re-entry, error handling. A
// backend only makes, moves and shows native things, runs loops, and reports what the user did
// through Access. Not for the forms.

#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit.h"

namespace platform::backend {

// ---- Called by the backend ------------------------------------------------------------------

class Access {
  public:
    static FormPeer& Of(const TForm& form) { return *form.PeerPtr; }
    static ControlPeer& Of(const TControl& control) { return *control.PeerPtr; }
    static ApplicationPeer* Of(const TApplication& application) {
        return application.PeerPtr.get();
    }

    // The user pressed the window's close box.
    static void CloseBox(TForm& form) { form.Close(); }
    // The user pressed Enter in the window.
    static void Enter(TForm& form) { form.EnterPressed(); }
    // The window moved to a display of another scale, and the backend has shown its controls at
    // the new scale.
    static void ScaleChanged(TForm& form) { form.ScaleChanged(); }
    // The user resized the window; width and height are inside the frame.
    static void Resized(TForm& form, int width, int height) { form.WindowResized(width, height); }
    // The user clicked the radio button of item index.
    static void RadioClicked(TRadioGroup& group, int index) { group.UserSelected(index); }
    // A posted message reached the front of the queue: hands it to the form with that handle,
    // if it still lives.
    static void Deliver(HWND handle, TMessage& message);
};

// ---- Application ----------------------------------------------------------------------------

// Creates the native application, unless one exists; argv may be null when argc is 0.
Peer<ApplicationPeer> CreateApplication(int argc, char** argv, const std::string& name);
// Runs the event loop until QuitLoop.
void RunLoop(ApplicationPeer& application);
void QuitLoop(ApplicationPeer& application);
// Queues the message for the form; Access::Deliver receives it later, from the event loop.
void PostToForm(ApplicationPeer& application, FormPeer& form, HWND handle, const TMessage& message);
// Shows a modal message box; returns once the user closed it.
void ShowNativeMessageBox(const MessageBoxRequest& request);
void Beep(unsigned type);

// ---- Timer ----------------------------------------------------------------------------------

// A single-shot native timer that calls fired from the event loop.
Peer<TimerPeer> CreateTimer(std::function<void()> fired);
// Arms it to fire once, ms from now; a timer never fires early.
void StartTimer(TimerPeer& timer, unsigned ms);
void StopTimer(TimerPeer& timer);
bool TimerActive(const TimerPeer& timer);

// ---- Forms ----------------------------------------------------------------------------------

Peer<FormPeer> CreateForm(TForm& form);
void SetCaption(FormPeer& form, const std::string& text);
void SetFont(FormPeer& form, const TFont& font);
// TFormIcon::Program takes its images from Application().Icon().
void SetIcon(FormPeer& form, TFormIcon icon);
void SetWindowStyle(FormPeer& form, TBorderStyle border, TFormStyle style);
// The window's size inside the frame is the client area plus border on each side; fixed for a
// dialog. The client area, where the controls sit, starts border pixels in. A backend that
// scales the form itself (Win32) takes the sizes from the form at its display's scale and uses
// only the border.
void SetClientSize(FormPeer& form, int border, int clientWidth, int clientHeight, bool fixed);
// What the window system's frame adds to the window's size; 0 until it has been shown.
int FrameWidth(const FormPeer& form);
int FrameHeight(const FormPeer& form);
int WindowLeft(const FormPeer& form);
int WindowTop(const FormPeer& form);
void MoveWindow(FormPeer& form, int left, int top);
// Places a window of that outer size in the middle of the screen's available area (Win32 takes
// the window's size on the screen itself, free of rounding at the display's scale).
void CenterWindow(FormPeer& form, int width, int height);
void ShowWindow(FormPeer& form);  // shows, raises and activates
void RaiseWindow(FormPeer& form);
void HideWindow(FormPeer& form);
bool WindowVisible(const FormPeer& form);
// Makes the window modal (application-wide) or not.
void SetModal(FormPeer& form, bool modal);
// Runs a nested event loop until QuitModalLoop; first is called once from inside it.
void RunModalLoop(FormPeer& form, const std::function<void()>& first);
void QuitModalLoop(FormPeer& form);

// Width in pixels of the text in the font, and the height of one line of it, measured at the
// form's scale and given back at 96 DPI (rounded up).
int TextWidth(const FormPeer& form, const TFont& font, const std::string& text);
int LineHeight(const FormPeer& form, const TFont& font);

// ---- Controls -------------------------------------------------------------------------------

// Each control is created shown on its form's client area; a button reports clicks to
// button.Click(), a radio group its buttons' clicks to Access::RadioClicked.
Peer<ControlPeer> CreateButton(FormPeer& form, TButton& button);
Peer<ControlPeer> CreateMemo(FormPeer& form);
Peer<ControlPeer> CreateRadioGroup(FormPeer& form, TRadioGroup& group);

void SetBounds(ControlPeer& control, int left, int top, int width, int height);
void SetVisible(ControlPeer& control, bool visible);
void SetEnabled(ControlPeer& control, bool enabled);
void SetFont(ControlPeer& control, const TFont& font);
// A button's caption or a radio group's title.
void SetText(ControlPeer& control, const std::string& text);
void SetDefault(ControlPeer& button, bool value);
// Gives the control the keyboard's focus now, or when its window is next activated.
void SetFocus(ControlPeer& control);
bool HasFocus(const ControlPeer& control);

// Appends a line to a memo and scrolls so that it is in view.
void AppendLine(ControlPeer& memo, const std::string& line);
void ClearLines(ControlPeer& memo);

// A radio group's buttons: as many as items, each with its text, place (in the group's
// coordinates) and check mark. A click never clears a checked button by itself: the group
// decides what is checked.
void SetRadioButtons(ControlPeer& group, const std::vector<std::string>& texts);
void PlaceRadioButton(ControlPeer& group, int index, int left, int top, int width, int height);
void CheckRadioButton(ControlPeer& group, int index, bool checked);

}  // namespace platform::backend
