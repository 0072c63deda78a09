// The Win32 backend's forms: top-level windows with a client area, their modal loops, fonts and
// icons.

#include <cmath>
#include <map>
#include <utility>

#include "platform/toolkit/Backend.h"
#include "platform/toolkit/win32/Win32Peers.h"

namespace platform {

// The system's dialog font, which the forms were laid out with.
const char* const kDefaultFontName = "MS Shell Dlg 2";

namespace backend {

namespace {

constexpr const wchar_t* kFormClass = L"TalvinoForm";
constexpr const wchar_t* kClientClass = L"TalvinoClient";
constexpr int kIconSize = 32;                    // side of the icons the toolkit draws
constexpr COLORREF kIconKey = RGB(255, 0, 255);  // background of a drawing: transparent
constexpr BYTE kOpaque = 255;                    // alpha of a drawn pixel
constexpr WPARAM kSysCommandMask = 0xFFF0;  // WM_SYSCOMMAND's command; the system uses the rest

FormPeer* FormOf(::HWND window) {
    return reinterpret_cast<FormPeer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The client area follows the form's client size, BorderWidth in from the window's edge.
void PlaceClient(FormPeer& peer) {
    const TForm& form = *peer.Form;
    ::MoveWindow(peer.Client, peer.Border, peer.Border, form.ClientWidth(), form.ClientHeight(),
                 TRUE);
}

LRESULT CALLBACK FormWindowProc(::HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FormPeer* peer = FormOf(window);
    if (peer == nullptr || peer->Form == nullptr) {
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
    TForm& form = *peer->Form;
    if (msg >= WM_USER && msg < WM_APP) {
        // A message the program posted to the form.
        TMessage message{msg, wParam, static_cast<std::intptr_t>(lParam), 0};
        Access::Deliver(form.Handle(), message);
        return 0;
    }
    switch (msg) {
        case WM_SYSCOMMAND:
            if ((wParam & kSysCommandMask) == SC_CLOSE) {
                // The close box, Alt+F4 or the window menu's Close.
                CallEventHandler([&] { Access::CloseBox(form); });
                return 0;
            }
            break;
        case WM_CLOSE: {
            // Posted by the program (or sent by another): to the form's Dispatch, like its own
            // messages. The form decides; the window is never destroyed here.
            TMessage message{msg, wParam, static_cast<std::intptr_t>(lParam), 0};
            Access::Deliver(form.Handle(), message);
            return 0;
        }
        case WM_SIZE:
            if (!peer->Resizing && wParam != SIZE_MINIMIZED) {
                CallEventHandler([&] { Access::Resized(form, LOWORD(lParam), HIWORD(lParam)); });
                PlaceClient(*peer);
            }
            return 0;
        case WM_COMMAND:
            if (lParam == 0 && LOWORD(wParam) == IDOK) {
                // The Enter key, from the dialog keyboard handling of the loops.
                CallEventHandler([&] { Access::Enter(form); });
            } else if (lParam != 0) {
                ControlCommand(reinterpret_cast<::HWND>(lParam), HIWORD(wParam));
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !::IsChild(window, ::GetFocus())) {
                if (const ::HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE)) {
                    ::SetFocus(first);
                }
            }
            return 0;
        case kRunModalFirst: {
            const std::function<void()> first = std::exchange(peer->First, nullptr);
            if (first) {
                first();
            }
            return 0;
        }
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, msg, wParam, lParam);
}

// The client area: the controls' parent, which receives their notifications.
LRESULT CALLBACK ClientWindowProc(::HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            if (lParam != 0) {
                ControlCommand(reinterpret_cast<::HWND>(lParam), HIWORD(wParam));
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // A read-only edit is drawn as an edit the program writes into, not as a label.
            if (const HBRUSH brush = EditBackground(reinterpret_cast<::HWND>(lParam),
                                                    reinterpret_cast<HDC>(wParam))) {
                return reinterpret_cast<LRESULT>(brush);
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, msg, wParam, lParam);
}

void RegisterClasses() {
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = FormWindowProc;
        form.hInstance = ::GetModuleHandleW(nullptr);
        form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        form.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        form.lpszClassName = kFormClass;
        ::RegisterClassExW(&form);
        WNDCLASSEXW client = form;
        client.lpfnWndProc = ClientWindowProc;
        client.lpszClassName = kClientClass;
        ::RegisterClassExW(&client);
        return true;
    }();
    static_cast<void>(registered);
}

// A serial connector seen from the front: nine pins on a shell.
HICON SerialPortIcon() {
    void* bits = nullptr;
    const GdiObject color = PixelBitmap(kIconSize, kIconSize, &bits);
    const std::vector<BYTE> maskBits(kIconSize * kIconSize / 8, 0);
    const GdiObject mask(::CreateBitmap(kIconSize, kIconSize, 1, 1, maskBits.data()));
    const MemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!color || !mask || !dc) {
        return nullptr;
    }
    const HGDIOBJ previous = ::SelectObject(dc.get(), color.get());
    {
        const GdiObject key(::CreateSolidBrush(kIconKey));
        const RECT all{0, 0, kIconSize, kIconSize};
        ::FillRect(dc.get(), &all, static_cast<HBRUSH>(key.get()));
        const GdiObject outline(::CreatePen(PS_SOLID, 2, RGB(40, 40, 60)));
        const GdiObject shell(::CreateSolidBrush(RGB(90, 130, 200)));
        ::SelectObject(dc.get(), outline.get());
        ::SelectObject(dc.get(), shell.get());
        const POINT corners[] = {{2, 8}, {30, 8}, {26, 24}, {6, 24}};
        ::Polygon(dc.get(), corners, 4);
        const GdiObject pin(::CreateSolidBrush(RGB(250, 220, 80)));
        ::SelectObject(dc.get(), ::GetStockObject(NULL_PEN));
        ::SelectObject(dc.get(), pin.get());
        const auto drawPin = [&](double x, double y) {
            ::Ellipse(dc.get(), static_cast<int>(std::lround(x - 2)),
                      static_cast<int>(std::lround(y - 2)), static_cast<int>(std::lround(x + 2)),
                      static_cast<int>(std::lround(y + 2)));
        };
        for (int i = 0; i < 5; ++i) {
            drawPin(7.0 + i * 4.5, 13);
        }
        for (int i = 0; i < 4; ++i) {
            drawPin(9.25 + i * 4.5, 19);
        }
        ::SelectObject(dc.get(), ::GetStockObject(NULL_BRUSH));
        ::SelectObject(dc.get(), ::GetStockObject(BLACK_PEN));
    }
    ::GdiFlush();
    // GDI leaves alpha alone: the key colour becomes transparent, the rest opaque.
    auto* pixels = static_cast<RGBQUAD*>(bits);
    for (int i = 0; i < kIconSize * kIconSize; ++i) {
        RGBQUAD& pixel = pixels[i];
        const bool key = RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue) == kIconKey;
        pixel = key ? RGBQUAD{0, 0, 0, 0}
                    : RGBQUAD{pixel.rgbBlue, pixel.rgbGreen, pixel.rgbRed, kOpaque};
    }
    ::SelectObject(dc.get(), previous);
    ICONINFO icon{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
    return ::CreateIconIndirect(&icon);
}

// A device context to measure text with, for as long as the program runs.
HDC MeasuringDc() {
    static const MemoryDc dc(::CreateCompatibleDC(nullptr));
    return dc.get();
}

BOOL CALLBACK DisableWindow(::HWND window, LPARAM lParam) {
    auto* peer = reinterpret_cast<FormPeer*>(lParam);
    if (window != peer->Window && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
        ::EnableWindow(window, FALSE);
        peer->Disabled.push_back(window);
    }
    return TRUE;
}

void EnableDisabled(FormPeer& peer) {
    for (const ::HWND window : peer.Disabled) {
        if (::IsWindow(window)) {
            ::EnableWindow(window, TRUE);
        }
    }
    peer.Disabled.clear();
}

BOOL CALLBACK SetChildFont(::HWND child, LPARAM lParam) {
    const auto* control =
        reinterpret_cast<const ControlPeer*>(::GetWindowLongPtrW(child, GWLP_USERDATA));
    if (control == nullptr || !control->OwnFont) {
        ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(lParam), TRUE);
    }
    return TRUE;
}

}  // namespace

GdiObject PixelBitmap(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return GdiObject(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

HFONT FontHandle(const TFont& font) {
    static std::map<std::pair<std::string, int>, GdiObject> fonts;
    const int height = font.Height == 0 ? kDefaultFontHeight : font.Height;
    auto key = std::make_pair(font.Name, height);
    auto found = fonts.find(key);
    if (found == fonts.end()) {
        const std::wstring face = Utf16FromUtf8(font.Name);
        GdiObject handle(::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
        found = fonts.emplace(std::move(key), std::move(handle)).first;
    }
    return static_cast<HFONT>(found->second.get());
}

void PeerDeleter::operator()(FormPeer* peer) const {
    if (peer == nullptr) {
        return;
    }
    *peer->Alive = false;
    if (peer->ModalQuit != nullptr) {
        *peer->ModalQuit = true;
    }
    EnableDisabled(*peer);
    peer->Form = nullptr;  // no event reaches the form while its window goes
    ::DestroyWindow(peer->Window);
    if (peer->Icon != nullptr) {
        ::DestroyIcon(peer->Icon);
    }
    delete peer;
}

int TextWidth(const TFont& font, const std::string& text) {
    const std::wstring wide = Utf16FromUtf8(text);
    const HGDIOBJ previous = ::SelectObject(MeasuringDc(), FontHandle(font));
    SIZE size{};
    ::GetTextExtentPoint32W(MeasuringDc(), wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(MeasuringDc(), previous);
    return size.cx;
}

int LineHeight(const TFont& font) {
    const HGDIOBJ previous = ::SelectObject(MeasuringDc(), FontHandle(font));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(MeasuringDc(), &metrics);
    ::SelectObject(MeasuringDc(), previous);
    return metrics.tmHeight;
}

Peer<FormPeer> CreateForm(TForm& form) {
    RegisterClasses();
    Peer<FormPeer> peer(new FormPeer);
    peer->Form = &form;
    const ::HWND owner = form.Owner() != nullptr ? Access::Of(*form.Owner()).Window : nullptr;
    peer->Window = ::CreateWindowExW(
        WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, 0, 0, owner, nullptr, ::GetModuleHandleW(nullptr), peer.get());
    if (peer->Window == nullptr) {
        throw Exception("Impossible de créer la fenêtre (" + std::to_string(::GetLastError()) +
                        ")");
    }
    peer->Client = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClientClass, L"",
                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                     peer->Window, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return peer;
}

void SetCaption(FormPeer& form, const std::string& text) {
    ::SetWindowTextW(form.Window, Utf16FromUtf8(text).c_str());
}

void SetFont(FormPeer& form, const TFont& font) {
    form.Font = FontHandle(font);
    ::SendMessageW(form.Window, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font), FALSE);
    ::EnumChildWindows(form.Client, SetChildFont, reinterpret_cast<LPARAM>(form.Font));
}

void SetIcon(FormPeer& form, TFormIcon icon) {
    HICON handle = nullptr;
    switch (icon) {
        case TFormIcon::None:
            break;
        case TFormIcon::SerialPort:
            handle = SerialPortIcon();
            break;
    }
    ::SendMessageW(form.Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(handle));
    ::SendMessageW(form.Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(handle));
    if (form.Icon != nullptr) {
        ::DestroyIcon(form.Icon);
    }
    form.Icon = handle;
}

void SetWindowStyle(FormPeer& form, TBorderStyle border, TFormStyle style) {
    // A dialog: a title with a close box, no sizing frame, no minimise or maximise box.
    LONG_PTR windowStyle =
        border == bsDialog ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW;
    windowStyle |= WS_CLIPCHILDREN | (::GetWindowLongPtrW(form.Window, GWL_STYLE) & WS_VISIBLE);
    ::SetWindowLongPtrW(form.Window, GWL_STYLE, windowStyle);
    form.Resizing = true;
    ::SetWindowPos(form.Window,
                   style == fsStayOnTop ? win32_windows::kTopMost : win32_windows::kNotTopMost, 0,
                   0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    form.Resizing = false;
}

void SetClientSize(FormPeer& form, int border, int clientWidth, int clientHeight, bool /*fixed*/) {
    // A dialog's size is fixed by its style, which has no sizing frame.
    form.Border = border;
    RECT outer{0, 0, clientWidth + 2 * border, clientHeight + 2 * border};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(form.Window, GWL_STYLE)),
                         FALSE, static_cast<DWORD>(::GetWindowLongPtrW(form.Window, GWL_EXSTYLE)));
    form.Resizing = true;
    ::SetWindowPos(form.Window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    form.Resizing = false;
    ::MoveWindow(form.Client, border, border, clientWidth, clientHeight, TRUE);
}

int FrameWidth(const FormPeer& form) {
    RECT window{};
    RECT client{};
    ::GetWindowRect(form.Window, &window);
    ::GetClientRect(form.Window, &client);
    return (window.right - window.left) - (client.right - client.left);
}

int FrameHeight(const FormPeer& form) {
    RECT window{};
    RECT client{};
    ::GetWindowRect(form.Window, &window);
    ::GetClientRect(form.Window, &client);
    return (window.bottom - window.top) - (client.bottom - client.top);
}

int WindowLeft(const FormPeer& form) {
    RECT window{};
    ::GetWindowRect(form.Window, &window);
    return window.left;
}

int WindowTop(const FormPeer& form) {
    RECT window{};
    ::GetWindowRect(form.Window, &window);
    return window.top;
}

void MoveWindow(FormPeer& form, int left, int top) {
    ::SetWindowPos(form.Window, nullptr, left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterWindow(FormPeer& form, int width, int height) {
    RECT area{};
    if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        MoveWindow(form, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2);
    }
}

void ShowWindow(FormPeer& form) {
    ::ShowWindow(form.Window, SW_SHOW);
    ::SetForegroundWindow(form.Window);
    ::UpdateWindow(form.Window);
}

void RaiseWindow(FormPeer& form) {
    ::SetWindowPos(form.Window, win32_windows::kTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void HideWindow(FormPeer& form) {
    ::ShowWindow(form.Window, SW_HIDE);
}

bool WindowVisible(const FormPeer& form) {
    return ::IsWindowVisible(form.Window) != FALSE;
}

void SetModal(FormPeer& form, bool modal) {
    if (modal) {
        // Every other window of the program is disabled while this one is modal.
        form.ActiveBefore = ::GetActiveWindow();
        EnableDisabled(form);
        ::EnumThreadWindows(::GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&form));
        return;
    }
    EnableDisabled(form);
    const ::HWND before = std::exchange(form.ActiveBefore, nullptr);
    if (before != nullptr && before != form.Window && ::IsWindow(before) &&
        ::IsWindowVisible(before)) {
        ::SetActiveWindow(before);
    }
}

void RunModalLoop(FormPeer& form, const std::function<void()>& first) {
    bool quit = false;
    const std::shared_ptr<bool> alive = form.Alive;
    form.ModalQuit = &quit;
    form.First = first;
    ::PostMessageW(form.Window, kRunModalFirst, 0, 0);
    RunUntil(quit);
    if (*alive) {  // a handler may have destroyed the form
        form.ModalQuit = nullptr;
        form.First = nullptr;
    }
}

void QuitModalLoop(FormPeer& form) {
    if (form.ModalQuit != nullptr) {
        *form.ModalQuit = true;
        ::PostMessageW(TimerWindow(), WM_NULL, 0, 0);
    }
}

}  // namespace backend

}  // namespace platform
