// The display scale on Win32: the program's awareness of it, a window's DPI, and the system's
// measures at a DPI. The calls made for it came with later versions of Windows, so each is
// looked up when first used, with the older system's way where it lacks them.

#include "platform/toolkit/win32/win32_peers.h"

namespace platform::backend {

namespace {

// A function of user32, or null where this version of Windows lacks it.
template <class Function>
Function User32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForWindowFn = UINT(WINAPI*)(::HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// The system's DPI, the one every display has where there is no per-display scale.
UINT SystemDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

}  // namespace

void BecomeDpiAware() {
    // The manifest of the window program says the same; a program without one (a test) asks
    // here. Each display's own scale, with non-client areas scaled by the system (version 2);
    // where the system does not know it, the system's scale for every display. Once set, by the
    // manifest or an earlier call, the awareness cannot change and both calls fail harmlessly.
    const auto setContext =
        User32<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
    if (setContext != nullptr && setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        return;
    }
    if (setContext != nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
        return;  // already set
    }
    ::SetProcessDPIAware();
}

UINT WindowDpi(::HWND window) {
    static const auto getDpi = User32<GetDpiForWindowFn>("GetDpiForWindow");
    const UINT dpi = getDpi != nullptr ? getDpi(window) : 0;
    return dpi != 0 ? dpi : SystemDpi();
}

RECT OuterRect(int clientWidth, int clientHeight, ::HWND window, UINT dpi) {
    static const auto adjust = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    RECT outer{0, 0, clientWidth, clientHeight};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (adjust == nullptr || !adjust(&outer, style, FALSE, exStyle, dpi)) {
        ::AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    }
    return outer;
}

int SystemMetric(int index, UINT dpi) {
    static const auto metric = User32<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    // Without it every display has the system's scale, which GetSystemMetrics gives.
    return metric != nullptr ? metric(index, dpi) : ::GetSystemMetrics(index);
}

}  // namespace platform::backend
