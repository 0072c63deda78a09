// The ending signals of a Windows program are its console's control events: Ctrl-C, Ctrl-Break,
// and the console closing, the user logging off or the system shutting down. The window program
// receives them when it shares a console (started from one); without one nothing arrives, and the
// system ends it through its windows instead.

#include <signal.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/signals/signals.h"

// The Win32 API after the project's headers.
#include <windows.h>

namespace platform {

namespace {

constexpr UINT kSignalMessage = WM_APP + 1;  // carries the signal to the loop's thread
constexpr const wchar_t* kWindowClass = L"TalvinoEndingSignals";
// How long a closing console waits for the loop to let the program end; the system itself ends
// the program a few seconds after the event anyway.
constexpr DWORD kCloseGraceMs = 4000;

struct WindowDeleter {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
struct HandleDeleter {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

// The window of the living notifier, taken by the first event: a later one finds none and gets
// the default action, which ends the program at once.
std::atomic<HWND> notifyWindow{nullptr};
// Set when the notifier goes, that is when the program is about to end.
std::atomic<HANDLE> endedEvent{nullptr};

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:
            return SIGTERM;
    }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControlEvent(DWORD event) {
    const HWND window = notifyWindow.exchange(nullptr);
    if (window == nullptr) {
        return FALSE;
    }
    ::PostMessageW(window, kSignalMessage, static_cast<WPARAM>(SignalOf(event)), 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets the system end the program: first the loop lets the port go.
        if (const HANDLE ended = endedEvent.load()) {
            ::WaitForSingleObject(ended, kCloseGraceMs);
        }
    }
    return TRUE;
}

LRESULT CALLBACK NotifyWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kSignalMessage) {
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
    const auto* onSignal = reinterpret_cast<const std::function<void(int)>*>(
        ::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (onSignal != nullptr && *onSignal) {
        (*onSignal)(static_cast<int>(wParam));
    }
    return 0;
}

}  // namespace

struct EndingSignalNotifier::State {
    std::function<void(int)> onSignal;
    std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter> window;
    std::unique_ptr<void, HandleDeleter> ended;
};

EndingSignalNotifier::EndingSignalNotifier(std::function<void(int signal)> onSignal)
    : state_(std::make_unique<State>()) {
    state_->onSignal = std::move(onSignal);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = NotifyWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly once registered
    // A message-only window of the loop's thread: the event's thread posts to it.
    state_->window.reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, ::GetModuleHandleW(nullptr), nullptr));
    if (!state_->window) {
        return;  // no window: the events keep their default action and still end the program
    }
    ::SetWindowLongPtrW(state_->window.get(), GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(&state_->onSignal));
    state_->ended.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    endedEvent = state_->ended.get();
    notifyWindow = state_->window.get();
    ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

EndingSignalNotifier::~EndingSignalNotifier() {
    if (!state_->window) {
        return;
    }
    ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
    notifyWindow = nullptr;
    if (state_->ended) {
        ::SetEvent(state_->ended.get());
    }
    endedEvent = nullptr;
}

}  // namespace platform
