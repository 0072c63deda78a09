// Forms and the posted window messages: handles, geometry, auto size, modal loops, whatever the
// backend.

#include <algorithm>
#include <unordered_map>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/toolkit.h"

namespace platform {

namespace {

// Living forms by handle. Handles are never reused, so a message that outlives its form finds
// nothing at delivery and is dropped.
std::unordered_map<HWND, TForm*>& FormsByHandle() {
    // A function-local static, created on first use and shared by PostMessage, Deliver,
    // TApplication::SetIcon and every form's constructor and destructor.
    static std::unordered_map<HWND, TForm*> forms;
    return forms;
}

HWND NextHandle() {
    // Handles count up from 1 and are never reused, so the first form gets handle 1.
    static HWND last = 0;
    return ++last;
}

ModalHook& TheModalHook() {
    static ModalHook hook;
    return hook;
}

}  // namespace

void backend::Access::Deliver(HWND handle, TMessage& message) {
    // The form is looked up again at delivery time. A form destroyed after the message was posted
    // is no longer in the map, and the message is skipped.
    const auto found = FormsByHandle().find(handle);
    if (found != FormsByHandle().end()) {
        TForm* form = found->second;
        CallEventHandler([&] { form->Dispatch(message); });
    }
}

bool PostMessage(HWND handle, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    backend::ApplicationPeer* application = backend::Access::Of(Application());
    const auto found = FormsByHandle().find(handle);
    // Returns false without posting when there is no application peer or no living form with that
    // handle.
    if (application == nullptr || found == FormsByHandle().end()) {
        return false;
    }
    backend::PostToForm(*application, backend::Access::Of(*found->second), handle,
                        TMessage{msg, wParam, lParam, 0});
    return true;
}

void SetModalHook(ModalHook hook) {
    TheModalHook() = std::move(hook);
}

TForm::TForm(TForm* owner) : OwnerForm(owner), HandleValue(NextHandle()) {
    // The backend window is created first. Then the font, window style, icon and client size from
    // the member defaults are pushed to it before the form is registered.
    PeerPtr = backend::CreateForm(*this);
    backend::SetFont(*PeerPtr, FontValue);
    backend::SetWindowStyle(*PeerPtr, Border, Style);
    backend::SetIcon(*PeerPtr, IconKind);
    ApplyClientSize();
    FormsByHandle()[HandleValue] = this;
}

TForm::~TForm() {
    // Unregistering comes first so later messages are dropped. Ending a running modal loop lets a
    // pending ShowModal return.
    FormsByHandle().erase(HandleValue);
    if (InModalLoop) {
        backend::QuitModalLoop(*PeerPtr);
    }
    Application().FormDestroyed(this);
}

void TForm::SetCaption(const std::string& text) {
    CaptionText = text;
    backend::SetCaption(*PeerPtr, text);
}

int TForm::Left() const {
    return backend::WindowLeft(*PeerPtr);
}
int TForm::Top() const {
    return backend::WindowTop(*PeerPtr);
}
int TForm::Width() const {
    // The width is the client width plus two borders plus the native frame.
    return ClientW + 2 * BorderPx + backend::FrameWidth(*PeerPtr);
}
int TForm::Height() const {
    return ClientH + 2 * BorderPx + backend::FrameHeight(*PeerPtr);
}
void TForm::SetLeft(int value) {
    backend::MoveWindow(*PeerPtr, value, Top());
}
void TForm::SetTop(int value) {
    backend::MoveWindow(*PeerPtr, Left(), value);
}
void TForm::SetWidth(int value) {
    // This is the inverse of Width(). With a frame width of 16 and a border of 4, SetWidth(300)
    // gives a client width of 300 - 16 - 8 = 276.
    SetClientWidth(value - backend::FrameWidth(*PeerPtr) - 2 * BorderPx);
}
void TForm::SetHeight(int value) {
    SetClientHeight(value - backend::FrameHeight(*PeerPtr) - 2 * BorderPx);
}

void TForm::SetClientWidth(int value) {
    ClientW = std::max(0, value);
    ApplyClientSize();
}

void TForm::SetClientHeight(int value) {
    ClientH = std::max(0, value);
    ApplyClientSize();
}

void TForm::SetBorderStyle(TBorderStyle value) {
    Border = value;
    backend::SetWindowStyle(*PeerPtr, Border, Style);
    // The border style decides whether the window has a fixed size, so the client size is applied
    // again.
    ApplyClientSize();
}

void TForm::SetBorderWidth(int value) {
    BorderPx = std::max(0, value);
    ApplyClientSize();
    ControlsChanged();
}

void TForm::SetFormStyle(TFormStyle value) {
    Style = value;
    backend::SetWindowStyle(*PeerPtr, Border, Style);
}

void TForm::SetAutoSize(bool value) {
    AutoSizeFlag = value;
    // Turning auto size on fits the form at once; turning it off keeps the current size.
    ControlsChanged();
}

void TForm::SetFont(const TFont& font) {
    FontValue = font;
    backend::SetFont(*PeerPtr, font);
}

void TForm::SetIcon(TFormIcon icon) {
    IconKind = icon;
    backend::SetIcon(*PeerPtr, icon);
}

void TApplication::SetIcon(std::vector<std::uint8_t> iconFile) {
    IconFile = std::move(iconFile);
    // Only forms that show the program icon reload it from the new icon file.
    for (const auto& [handle, form] : FormsByHandle()) {
        if (form->Icon() == TFormIcon::Program) {
            backend::SetIcon(backend::Access::Of(*form), TFormIcon::Program);
        }
    }
}

int TForm::TextWidth(const std::string& text) const {
    return backend::TextWidth(*PeerPtr, FontValue, text);
}

void TForm::ApplyClientSize() {
    backend::SetClientSize(*PeerPtr, BorderPx, ClientW, ClientH, Border == bsDialog);
}

void TForm::WindowResized(int width, int height) {
    // A sizeable window resized by the user: the client area follows.
    ClientW = std::max(0, width - 2 * BorderPx);
    // The size is clamped at zero: with a width of 6 and a border of 4, the client width becomes
    // 0.
    ClientH = std::max(0, height - 2 * BorderPx);
}

void TForm::ControlsChanged() {
    if (!AutoSizeFlag) {
        return;
    }
    int right = 0;
    int bottom = 0;
    bool any = false;
    // The left and top are fixed at 0, so the client area reaches the farthest right and bottom
    // edge. For example, controls spanning x 10 to 90 and x 50 to 150 give a client width of 150.
    for (const TControl* control : Controls) {
        if (control->Visible()) {
            right = std::max(right, control->Left() + control->Width());
            bottom = std::max(bottom, control->Top() + control->Height());
            any = true;
        }
    }
    // With no visible control, the current size is kept.
    if (any) {
        ClientW = right;
        ClientH = bottom;
        ApplyClientSize();
    }
}

void TForm::Show() {
    // An already visible form is only raised, and OnShow does not run again.
    if (backend::WindowVisible(*PeerPtr)) {
        backend::RaiseWindow(*PeerPtr);
        return;
    }
    // The handler may lay the form out; the window is placed and shown after it.
    if (OnShow) {
        const TNotifyEvent handler = OnShow;
        CallEventHandler([&] { handler(this); });
    }
    if (Placement == poScreenCenter) {
        // Centring uses the outer size measured after the handler, so any layout the handler did
        // is included.
        backend::CenterWindow(*PeerPtr, Width(), Height());
    }
    backend::ShowWindow(*PeerPtr);
}

void TForm::Hide() {
    backend::HideWindow(*PeerPtr);
}
bool TForm::Visible() const {
    return backend::WindowVisible(*PeerPtr);
}
void TForm::SetVisible(bool value) {
    if (value) {
        Show();
    } else {
        Hide();
    }
}

TModalResult TForm::ShowModal() {
    // The result is reset so that a result left from an earlier run does not skip the loop.
    ModalResultValue = mrNone;
    backend::SetModal(*PeerPtr, true);
    InModalLoop = true;
    Show();
    // If OnShow already set a result, for example by clicking a button, the loop is skipped.
    if (ModalResultValue == mrNone) {
        // The hook is copied at entry. It runs once, as the loop's first callback, inside
        // CallEventHandler.
        const ModalHook hook = TheModalHook();
        backend::RunModalLoop(*PeerPtr, [this, hook] {
            if (hook) {
                CallEventHandler([&] { hook(*this); });
            }
        });
    }
    // After the loop ends, whether by a result, by Close or by destruction, the window is hidden
    // and modality is turned off.
    InModalLoop = false;
    backend::HideWindow(*PeerPtr);
    backend::SetModal(*PeerPtr, false);
    return ModalResultValue;
}

void TForm::SetModalResult(TModalResult value) {
    ModalResultValue = value;
    // Setting mrNone never ends the loop.
    if (value != mrNone && InModalLoop) {
        backend::QuitModalLoop(*PeerPtr);
    }
}

void TForm::Close() {
    if (InModalLoop) {
        // Closing a modal form counts as a cancel: ShowModal returns mrCancel and hides the form
        // itself.
        SetModalResult(mrCancel);
        return;
    }
    Hide();
    if (Application().MainForm() == this) {
        Application().MainFormClosed();
    }
}

void TForm::EnterPressed() {
    // The button with the focus, else the default button.
    for (const bool focused : {true, false}) {
        for (TControl* control : Controls) {
            auto* button = dynamic_cast<TButton*>(control);
            if (button != nullptr && (focused ? button->Focused() : button->Default()) &&
                button->Enabled() && button->Visible()) {
                button->Click();
                return;
            }
        }
    }
}

void TForm::ScaleChanged() {
    // Whatever a control lays out inside itself from measured text is laid out again.
    for (TControl* control : Controls) {
        control->BoundsChanged();
    }
    if (OnAfterMonitorDpiChanged) {
        const TNotifyEvent handler = OnAfterMonitorDpiChanged;
        CallEventHandler([&] { handler(this); });
    }
}

void TForm::DoDestroy() {
    // OnDestroy runs at most once per form.
    if (Destroyed) {
        return;
    }
    Destroyed = true;
    if (OnDestroy) {
        const TNotifyEvent handler = OnDestroy;
        CallEventHandler([&] { handler(this); });
    }
}

void TForm::Dispatch(TMessage& message) {
    // Only WM_CLOSE is acted on; every other message is ignored.
    if (message.Msg == WM_CLOSE) {
        Close();
    }
}

void TFormDeleter::operator()(TForm* form) const {
    if (form != nullptr) {
        // OnDestroy runs before the destructor, while the form and its controls are still whole.
        form->DoDestroy();
        delete form;
    }
}

}  // namespace platform
