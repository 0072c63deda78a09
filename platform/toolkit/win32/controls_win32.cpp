// The Win32 backend's controls: push button, multi-line read-only edit, and group box with
// radio buttons, on a form's client area.

#include <algorithm>

#include "platform/toolkit/Backend.h"
#include "platform/toolkit/win32/Win32Peers.h"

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
    return peer;
}

// Every window of the control: itself and a radio group's buttons.
template <class Action>
void ForEachWindow(ControlPeer& control, Action action) {
    action(control.Window);
    for (const ::HWND radio : control.Radios) {
        action(radio);
    }
}

void PlaceRadio(const ControlPeer& group, std::size_t index) {
    const RECT& place = group.RadioPlaces[index];
    ::MoveWindow(group.Radios[index], group.Left + place.left, group.Top + place.top,
                 place.right - place.left, place.bottom - place.top, TRUE);
}

}  // namespace

void PeerDeleter::operator()(ControlPeer* peer) const {
    if (peer != nullptr) {
        ForEachWindow(*peer, [](::HWND window) {
            if (::IsWindow(window)) {
                ::DestroyWindow(window);
            }
        });
        delete peer;
    }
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
    ::MoveWindow(control.Window, left, top, width, height, TRUE);
    for (std::size_t i = 0; i < control.Radios.size(); ++i) {
        PlaceRadio(control, i);
    }
}

void SetVisible(ControlPeer& control, bool visible) {
    control.Shown = visible;
    ForEachWindow(control,
                  [&](::HWND window) { ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE); });
}

void SetEnabled(ControlPeer& control, bool enabled) {
    control.Active = enabled;
    ForEachWindow(control, [&](::HWND window) { ::EnableWindow(window, enabled ? TRUE : FALSE); });
}

void SetFont(ControlPeer& control, const TFont& font) {
    control.OwnFont = true;
    const HFONT handle = FontHandle(font);
    ForEachWindow(control, [&](::HWND window) {
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
    });
}

void SetText(ControlPeer& control, const std::string& text) {
    ::SetWindowTextW(control.Window, Utf16FromUtf8(text).c_str());
}

void SetDefault(ControlPeer& button, bool value) {
    ::SendMessageW(button.Window, BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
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
}

}  // namespace platform::backend
