#pragma once

// The Win32 backend's native side of each toolkit object. For the backend's own sources and for
// the toolkit's own tests; never for the forms.
//
// The toolkit's headers come before <windows.h>: it defines WM_CLOSE, WM_USER, MB_OK and the
// like as macros, which would rewrite the toolkit's own constants of those names.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/toolkit/toolkit.h"
#include "platform/unicode/utf16.h"

// The Win32 API after the toolkit: see above.
#include <windows.h>

// The special window handles, spelled where HWND is still the system's type: inside namespace
// platform it is the toolkit's.
namespace win32_windows {
inline const ::HWND kMessageOnly = HWND_MESSAGE;  // parent of a message-only window
inline const ::HWND kTop = HWND_TOP;
inline const ::HWND kTopMost = HWND_TOPMOST;
inline const ::HWND kNotTopMost = HWND_NOTOPMOST;
inline const ::HWND kDesktop = HWND_DESKTOP;
}  // namespace win32_windows

namespace platform::backend {

// Private window messages of the backend, above the program's own range (WM_USER .. 0x7FFF).
inline constexpr UINT kRunModalFirst = WM_APP + 1;  // runs a modal loop's first action

// The display scale the forms were designed at.
inline constexpr UINT kDesignDpi = 96;

// A figure at 96 DPI shown at dpi: rounded to the nearest pixel, halves away from zero.
inline int Scaled(int value, UINT dpi) {
    return ::MulDiv(value, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}
// A measure in pixels at dpi given back at 96 DPI, rounded up: text measured so still fits.
inline int UnscaledUp(int pixels, UINT dpi) {
    const int design = static_cast<int>(kDesignDpi);
    const int scale = static_cast<int>(dpi);
    return pixels >= 0 ? (pixels * design + scale - 1) / scale : -((-pixels * design) / scale);
}
// A measure in pixels at dpi given back at 96 DPI, rounded to the nearest.
inline int Unscaled(int pixels, UINT dpi) {
    return ::MulDiv(pixels, static_cast<int>(kDesignDpi), static_cast<int>(dpi));
}

// First identifier of the controls: 1 and 2 are the Enter and Escape keys' IDOK and IDCANCEL.
inline constexpr int kFirstControlId = 1000;

struct FormPeer;

// A control on a form's client area. A radio group is a group box; its radio buttons are
// siblings placed over it (a group box passes no clicks on to its parent), and follow it in
// the tab order. Places are kept at 96 DPI, as the program set them, and shown at the form's
// scale.
struct ControlPeer {
    enum Kind { Button, Memo, RadioGroup };
    Kind Type = Button;
    FormPeer* Form = nullptr;
    ::HWND Window = nullptr;
    TButton* OwnerButton = nullptr;
    TRadioGroup* OwnerGroup = nullptr;
    std::vector<::HWND> Radios;
    std::vector<RECT> RadioPlaces;  // in the group's coordinates
    int Left = 0;                   // client pixels at 96 DPI, as the program set them
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Shown = true;
    bool Active = true;  // enabled
    bool OwnFont = false;
    TFont FontValue;    // when OwnFont
    int LineCount = 0;  // a memo's lines
};

// A top-level window, and inside it at BorderWidth the client area the controls sit on.
struct FormPeer {
    TForm* Form = nullptr;
    ::HWND Window = nullptr;
    ::HWND Client = nullptr;
    UINT Dpi = kDesignDpi;             // the scale of the display the window is on
    int Border = 0;                    // at 96 DPI
    bool Resizing = false;             // the program itself is sizing the window
    bool* ModalQuit = nullptr;         // the running ShowModal loop's flag, on its stack frame
    std::function<void()> First;       // the modal loop's first action, until it runs
    std::vector<::HWND> Disabled;      // windows disabled while this one is modal
    ::HWND ActiveBefore = nullptr;     // the window active before this one became modal
    ::HWND FocusOnActivate = nullptr;  // the control that gets the focus when it is activated
    std::vector<ControlPeer*> Controls;
    TFormIcon IconKind = TFormIcon::None;
    HICON BigIcon = nullptr;    // the taskbar's and the window switcher's
    HICON SmallIcon = nullptr;  // the title bar's
    TFont FontValue;            // at 96 DPI
    HFONT Font = nullptr;       // FontValue at Dpi, from the font cache, which owns it
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

struct TimerPeer {
    UINT_PTR Id = 0;
    bool Active = false;
    std::function<void()> Fired;
};

struct ApplicationPeer {
    bool* LoopQuit = nullptr;  // the running Run loop's flag, on its stack frame
};

// GDI objects and memory device contexts, released when they go.
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;
struct MemoryDcDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// A 32-bit bitmap of the size, top row first, whose pixels are at bits; null if it could not be
// made.
GdiObject PixelBitmap(int width, int height, void** bits);

// A control's notification (BN_CLICKED and the like) to the toolkit object behind it.
void ControlCommand(::HWND control, WORD code);
// The background brush of a read-only memo, whose colours it sets on dc; null for another
// control.
HBRUSH EditBackground(::HWND control, HDC dc);

// A window's text, in UTF-8.
std::string WindowText(::HWND window);

// The font for the toolkit's font description shown at dpi; owned by a cache that lives as long
// as the program.
HFONT FontHandle(const TFont& font, UINT dpi);

// Shows the control's windows at its places, at its form's scale, in the font the form or the
// control gives it.
void PlaceControl(ControlPeer& control);
void ApplyControlFont(ControlPeer& control);

// Handles one message as every loop of the toolkit does: keyboard navigation and the Enter key
// for a form's window, else translation and dispatch.
void DispatchOne(MSG& message);
// Waits for and handles messages until quit is set. Returns false if WM_QUIT arrived first (it
// is put back for the outer loops).
bool RunUntil(const bool& quit);

// A hidden window that receives the timers' ticks.
::HWND TimerWindow();

// ---- The display's scale (dpi_win32.cpp) ----------------------------------------------------

// Makes the program aware of each display's scale, so that the system leaves the drawing of
// its windows to it; once, before the first window.
void BecomeDpiAware();
// The scale of the display the window is on.
UINT WindowDpi(::HWND window);
// The window's outer rectangle for a client area of that size, with its frame at dpi; the
// client area's top left corner is at 0, 0.
RECT OuterRect(int clientWidth, int clientHeight, ::HWND window, UINT dpi);
// GetSystemMetrics at dpi.
int SystemMetric(int index, UINT dpi);

}  // namespace platform::backend
