// The Win32 backend's controls: push button, multi-line read-only edit, and group box with
// radio buttons, on a form's client area.

#include <algorithm>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/win32/win32_peers.h"

// The common controls, after <windows.h>.
#include <commctrl.h>

namespace platform::backend {

namespace {

int NextControlId() {
    static int last = kFirstControlId;
    return ++last;
}

ControlPeer* ControlOf(::HWND window) {
    return reinterpret_cast<ControlPeer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// A child window of the form's client area that reports to peer, in the form's font.
::HWND CreateChild(ControlPeer& peer, DWORD exStyle, const wchar_t* windowClass, DWORD style) {
    const ::HWND window = ::CreateWindowExW(
        exStyle, windowClass, L"", WS_CHILD | style, 0, 0, 0, 0, peer.Form->Client,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())), ::GetModuleHandleW(nullptr),
        nullptr);
    if (window == nullptr) {
        throw Exception("Impossible de créer le contrôle (" + std::to_string(::GetLastError()) +
                        ")");
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&peer));
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(peer.Form->Font), FALSE);
    return window;
}

Peer<ControlPeer> NewControl(FormPeer& form, ControlPeer::Kind type) {
    Peer<ControlPeer> peer(new ControlPeer);
    peer->Type = type;
    peer->Form = &form;
    form.Controls.push_back(peer.get());
    return peer;
}

// The memo takes the focus, but leaves Tab, Enter and Escape to the form's keyboard handling,
// and is not selected whole when tabbed into: the program writes it, the user only reads it.
LRESULT CALLBACK MemoProc(::HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                          DWORD_PTR /*data*/) {
    if (msg == WM_GETDLGCODE) {
        return ::DefSubclassProc(window, msg, wParam, lParam) &
               ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
    }
    return ::DefSubclassProc(window, msg, wParam, lParam);
}
constexpr UINT_PTR kMemoSubclass = 1;  // the memo's one subclass

// The radio button the keyboard stops at when it tabs into the group: the checked one, else
// the first.
::HWND TabStopRadio(const ControlPeer& group) {
    for (const ::HWND radio : group.Radios) {
        if (::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            return radio;
        }
    }
    return group.Radios.empty() ? nullptr : group.Radios.front();
}

void SetTabStop(::HWND window, bool stop) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    ::SetWindowLongPtrW(window, GWL_STYLE, stop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
}

// The window of the control that has the focus, if one of its windows has it.
// Whether the window is the control or one of a radio group's buttons.
bool OwnsWindow(const ControlPeer& control, ::HWND window) {
    return window != nullptr &&
           (window == control.Window || std::find(control.Radios.begin(), control.Radios.end(),
                                                  window) != control.Radios.end());
}

::HWND FocusedWindow(const ControlPeer& control) {
    const ::HWND focus = ::GetFocus();
    return OwnsWindow(control, focus) ? focus : nullptr;
}

// Every window of the control: itself and a radio group's buttons.
template <class Action>
void ForEachWindow(ControlPeer& control, Action action) {
    action(control.Window);
    for (const ::HWND radio : control.Radios) {
        action(radio);
    }
}

// Shows a rectangle given at 96 DPI at the scale: its edges are scaled, so that neighbours stay
// neighbours.
void MoveScaled(::HWND window, int left, int top, int right, int bottom, UINT dpi) {
    const int x = Scaled(left, dpi);
    const int y = Scaled(top, dpi);
    ::MoveWindow(window, x, y, Scaled(right, dpi) - x, Scaled(bottom, dpi) - y, TRUE);
}

void PlaceRadio(const ControlPeer& group, std::size_t index) {
    const RECT& place = group.RadioPlaces[index];
    MoveScaled(group.Radios[index], group.Left + place.left, group.Top + place.top,
               group.Left + place.right, group.Top + place.bottom, group.Form->Dpi);
}

}  // namespace

void PeerDeleter::operator()(ControlPeer* peer) const {
    if (peer != nullptr) {
        auto& controls = peer->Form->Controls;
        controls.erase(std::remove(controls.begin(), controls.end(), peer), controls.end());
        if (OwnsWindow(*peer, peer->Form->FocusOnActivate)) {
            peer->Form->FocusOnActivate = nullptr;
        }
        ForEachWindow(*peer, [](::HWND window) {
            if (::IsWindow(window)) {
                ::DestroyWindow(window);
            }
        });
        delete peer;
    }
}

void PlaceControl(ControlPeer& control) {
    MoveScaled(control.Window, control.Left, control.Top, control.Left + control.Width,
               control.Top + control.Height, control.Form->Dpi);
    for (std::size_t i = 0; i < control.Radios.size(); ++i) {
        PlaceRadio(control, i);
    }
}

void ApplyControlFont(ControlPeer& control) {
    const HFONT font =
        control.OwnFont ? FontHandle(control.FontValue, control.Form->Dpi) : control.Form->Font;
    ForEachWindow(control, [&](::HWND window) {
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    });
}

void ControlCommand(::HWND control, WORD code) {
    ControlPeer* peer = ControlOf(control);
    if (peer == nullptr || code != BN_CLICKED) {
        return;
    }
    if (peer->Type == ControlPeer::Button) {
        CallEventHandler([&] { peer->OwnerButton->Click(); });
        return;
    }
    const auto found = std::find(peer->Radios.begin(), peer->Radios.end(), control);
    if (peer->Type == ControlPeer::RadioGroup && found != peer->Radios.end()) {
        const int index = static_cast<int>(found - peer->Radios.begin());
        CallEventHandler([&] { Access::RadioClicked(*peer->OwnerGroup, index); });
    }
}

HBRUSH EditBackground(::HWND control, HDC dc) {
    const ControlPeer* peer = ControlOf(control);
    if (peer == nullptr || peer->Type != ControlPeer::Memo) {
        return nullptr;
    }
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    return ::GetSysColorBrush(COLOR_WINDOW);
}

Peer<ControlPeer> CreateButton(FormPeer& form, TButton& button) {
    Peer<ControlPeer> peer = NewControl(form, ControlPeer::Button);
    peer->OwnerButton = &button;
    peer->Window =
        CreateChild(*peer, 0, L"BUTTON", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON);
    return peer;
}

Peer<ControlPeer> CreateMemo(FormPeer& form) {
    Peer<ControlPeer> peer = NewControl(form, ControlPeer::Memo);
    peer->Window = CreateChild(*peer, WS_EX_CLIENTEDGE, L"EDIT",
                               WS_VISIBLE | WS_GROUP | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                                   ES_READONLY | ES_AUTOVSCROLL);
    // No limit but memory on what the program writes.
    ::SendMessageW(peer->Window, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(peer->Window, MemoProc, kMemoSubclass, 0);
    return peer;
}

Peer<ControlPeer> CreateRadioGroup(FormPeer& form, TRadioGroup& group) {
    Peer<ControlPeer> peer = NewControl(form, ControlPeer::RadioGroup);
    peer->OwnerGroup = &group;
    peer->Window = CreateChild(*peer, 0, L"BUTTON", WS_VISIBLE | WS_GROUP | BS_GROUPBOX);
    return peer;
}

void SetBounds(ControlPeer& control, int left, int top, int width, int height) {
    control.Left = left;
    control.Top = top;
    control.Width = width;
    control.Height = height;
    PlaceControl(control);
}

void SetVisible(ControlPeer& control, bool visible) {
    control.Shown = visible;
    ForEachWindow(control,
                  [&](::HWND window) { ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE); });
}

void SetEnabled(ControlPeer& control, bool enabled) {
    control.Active = enabled;
    const ::HWND focused = enabled ? nullptr : FocusedWindow(control);
    ForEachWindow(control, [&](::HWND window) { ::EnableWindow(window, enabled ? TRUE : FALSE); });
    if (focused != nullptr) {
        // A disabled control cannot act on a key: the focus goes on to the next enabled one in
        // the tab order, so that the keyboard always has something to act on.
        const ::HWND next = ::GetNextDlgTabItem(control.Form->Window, focused, FALSE);
        ::SetFocus(next != nullptr && next != focused ? next : control.Form->Window);
    }
}

void SetFont(ControlPeer& control, const TFont& font) {
    control.OwnFont = true;
    control.FontValue = font;
    ApplyControlFont(control);
}

void SetText(ControlPeer& control, const std::string& text) {
    ::SetWindowTextW(control.Window, Utf16FromUtf8(text).c_str());
}

void SetDefault(ControlPeer& button, bool value) {
    ::SendMessageW(button.Window, BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void SetFocus(ControlPeer& control) {
    const ::HWND target =
        control.Type == ControlPeer::RadioGroup ? TabStopRadio(control) : control.Window;
    if (target == nullptr) {
        return;
    }
    if (::GetActiveWindow() == control.Form->Window) {
        ::SetFocus(target);
    } else {
        control.Form->FocusOnActivate = target;
    }
}

bool HasFocus(const ControlPeer& control) {
    return FocusedWindow(control) != nullptr;
}

void AppendLine(ControlPeer& memo, const std::string& line) {
    const std::wstring text = (memo.LineCount > 0 ? L"\r\n" : L"") + Utf16FromUtf8(line);
    const int end = ::GetWindowTextLengthW(memo.Window);
    ::SendMessageW(memo.Window, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageW(memo.Window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    ++memo.LineCount;
    // The last line in view, at the bottom.
    ::SendMessageW(memo.Window, WM_VSCROLL, SB_BOTTOM, 0);
    ::SendMessageW(memo.Window, EM_SCROLLCARET, 0, 0);
}

void ClearLines(ControlPeer& memo) {
    ::SetWindowTextW(memo.Window, L"");
    memo.LineCount = 0;
}

void SetRadioButtons(ControlPeer& group, const std::vector<std::string>& texts) {
    while (group.Radios.size() > texts.size()) {
        ::DestroyWindow(group.Radios.back());
        group.Radios.pop_back();
        group.RadioPlaces.pop_back();
    }
    while (group.Radios.size() < texts.size()) {
        // The first button starts the group; the arrow keys move within it. The check marks
        // are the group's to set, whatever the button does on a click.
        const DWORD first = group.Radios.empty() ? WS_GROUP | WS_TABSTOP : 0;
        const ::HWND radio = CreateChild(group, 0, L"BUTTON", first | BS_AUTORADIOBUTTON);
        if (group.OwnFont) {
            ::SendMessageW(radio, WM_SETFONT, ::SendMessageW(group.Window, WM_GETFONT, 0, 0),
                           FALSE);
        }
        ::EnableWindow(radio, group.Active ? TRUE : FALSE);
        ::ShowWindow(radio, group.Shown ? SW_SHOW : SW_HIDE);
        // In the tab order right after the group box, whenever the items are made.
        const ::HWND previous = group.Radios.empty() ? group.Window : group.Radios.back();
        ::SetWindowPos(radio, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        group.Radios.push_back(radio);
        group.RadioPlaces.push_back(RECT{});
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ::SetWindowTextW(group.Radios[i], Utf16FromUtf8(texts[i]).c_str());
    }
}

void PlaceRadioButton(ControlPeer& group, int index, int left, int top, int width, int height) {
    const auto i = static_cast<std::size_t>(index);
    group.RadioPlaces[i] = RECT{left, top, left + width, top + height};
    PlaceRadio(group, i);
}

void CheckRadioButton(ControlPeer& group, int index, bool checked) {
    ::SendMessageW(group.Radios[static_cast<std::size_t>(index)], BM_SETCHECK,
                   checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // Tab comes into the group at its selection, as in a dialog box.
    const ::HWND stop = TabStopRadio(group);
    for (const ::HWND radio : group.Radios) {
        SetTabStop(radio, radio == stop);
    }
}

}  // namespace platform::backend
