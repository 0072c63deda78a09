// The Win32 backend's application object, message loops, posted messages, timers, message boxes
// and sound.

#include <map>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/win32/win32_peers.h"

// The common controls, after <windows.h>.
#include <commctrl.h>

namespace platform::backend {

namespace {

constexpr const wchar_t* kTimerWindowClass = L"TalvinoTimers";

std::map<UINT_PTR, TimerPeer*>& TimersById() {
    static std::map<UINT_PTR, TimerPeer*> timers;
    return timers;
}

UINT_PTR NextTimerId() {
    static UINT_PTR last = 0;
    return ++last;
}

LRESULT CALLBACK TimerWindowProc(::HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_TIMER) {
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
    const auto found = TimersById().find(static_cast<UINT_PTR>(wParam));
    if (found == TimersById().end()) {
        ::KillTimer(window, wParam);
        return 0;
    }
    // One shot: the native timer repeats, so it is stopped before the handler runs.
    TimerPeer* timer = found->second;
    ::KillTimer(window, timer->Id);
    timer->Active = false;
    // A copy: the handler may destroy the timer and its function with it.
    const std::function<void()> fired = timer->Fired;
    CallEventHandler(fired);
    return 0;
}

// True for a window of one of the toolkit's forms.
bool IsFormWindow(::HWND window) {
    wchar_t name[32] = {};
    return ::GetClassNameW(window, name, 32) > 0 && std::wstring(name) == L"TalvinoForm";
}

}  // namespace

// ---- Text -----------------------------------------------------------------------------------

std::string WindowText(::HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8FromUtf16(text);
}

// ---- Loops ----------------------------------------------------------------------------------

void DispatchOne(MSG& message) {
    // Tab, arrows, accelerators and Enter in a form, as in a dialog box.
    const ::HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsFormWindow(root) && ::IsDialogMessageW(root, &message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

bool RunUntil(const bool& quit) {
    MSG message{};
    while (!quit) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT: every loop up to the outermost one ends.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        DispatchOne(message);
    }
    return true;
}

::HWND TimerWindow() {
    static const ::HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = TimerWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kTimerWindowClass;
        ::RegisterClassExW(&windowClass);
        // A message-only window: never shown, never enumerated.
        return ::CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0,
                                 win32_windows::kMessageOnly, nullptr, ::GetModuleHandleW(nullptr),
                                 nullptr);
    }();
    return window;
}

// ---- Application ----------------------------------------------------------------------------

void PeerDeleter::operator()(ApplicationPeer* peer) const {
    delete peer;
}

void PeerDeleter::operator()(TimerPeer* peer) const {
    if (peer != nullptr) {
        if (peer->Active) {
            ::KillTimer(TimerWindow(), peer->Id);
        }
        TimersById().erase(peer->Id);
        delete peer;
    }
}

Peer<ApplicationPeer> CreateApplication(int /*argc*/, char** /*argv*/,
                                        const std::string& /*name*/) {
    BecomeDpiAware();
    // Version 6 of the common controls (the manifest asks for it) draws the controls in the
    // system's theme once registered.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    TimerWindow();
    return Peer<ApplicationPeer>(new ApplicationPeer);
}

void RunLoop(ApplicationPeer& application) {
    bool quit = false;
    application.LoopQuit = &quit;
    RunUntil(quit);
    application.LoopQuit = nullptr;
}

void QuitLoop(ApplicationPeer& application) {
    if (application.LoopQuit != nullptr) {
        *application.LoopQuit = true;
        // Wakes the loop up: it looks at its flag after each message.
        ::PostMessageW(TimerWindow(), WM_NULL, 0, 0);
    }
}

void PostToForm(ApplicationPeer& /*application*/, FormPeer& form, HWND /*handle*/,
                const TMessage& message) {
    // The real queue: the form's window receives the message and hands it to the form.
    ::PostMessageW(form.Window, message.Msg, message.WParam, message.LParam);
}

// ---- Timers ---------------------------------------------------------------------------------

Peer<TimerPeer> CreateTimer(std::function<void()> fired) {
    Peer<TimerPeer> peer(new TimerPeer);
    peer->Id = NextTimerId();
    peer->Fired = std::move(fired);
    TimersById()[peer->Id] = peer.get();
    return peer;
}

void StartTimer(TimerPeer& timer, unsigned ms) {
    // Below USER_TIMER_MINIMUM the system fires at its minimum anyway.
    ::SetTimer(TimerWindow(), timer.Id, ms, nullptr);
    timer.Active = true;
}

void StopTimer(TimerPeer& timer) {
    if (timer.Active) {
        ::KillTimer(TimerWindow(), timer.Id);
        timer.Active = false;
    }
}

bool TimerActive(const TimerPeer& timer) {
    return timer.Active;
}

// ---- Message boxes and sound ----------------------------------------------------------------

void ShowNativeMessageBox(const MessageBoxRequest& request) {
    UINT type = MB_OK;
    switch (request.Icon) {
        case TMessageIcon::None:
            break;
        case TMessageIcon::Information:
            type |= MB_ICONINFORMATION;
            break;
        case TMessageIcon::Warning:
            type |= MB_ICONWARNING;
            break;
        case TMessageIcon::Stop:
            type |= MB_ICONSTOP;
            break;
        case TMessageIcon::Question:
            type |= MB_ICONQUESTION;
            break;
    }
    // Modal on the active window; with none, on every window of the program.
    const ::HWND owner = ::GetActiveWindow();
    if (owner == nullptr) {
        type |= MB_TASKMODAL;
    }
    ::MessageBoxW(owner, Utf16FromUtf8(request.Text).c_str(),
                  Utf16FromUtf8(request.Caption).c_str(), type);
}

void Beep(unsigned type) {
    ::MessageBeep(type);
}

}  // namespace platform::backend
