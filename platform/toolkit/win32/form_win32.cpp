// The Win32 backend's forms: top-level windows with a client area, their modal loops, fonts and
// icons, shown at the scale of the display they are on.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/win32/win32_peers.h"

namespace platform {

// The system's dialog font, which the forms were laid out with.
const char* const kDefaultFontName = "MS Shell Dlg 2";

namespace backend {

namespace {

constexpr const wchar_t* kFormClass = L"TalvinoForm";
constexpr const wchar_t* kClientClass = L"TalvinoClient";
constexpr int kIconDesignSize = 32;              // side of the icons the toolkit draws, at 100 %
constexpr COLORREF kIconKey = RGB(255, 0, 255);  // background of a drawing: transparent
constexpr BYTE kOpaque = 255;                    // alpha of a drawn pixel
constexpr WPARAM kSysCommandMask = 0xFFF0;  // WM_SYSCOMMAND's command; the system uses the rest

FormPeer* FormOf(::HWND window) {
    return reinterpret_cast<FormPeer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The client area follows the form's client size, BorderWidth in from the window's edge, at the
// window's scale.
void PlaceClient(FormPeer& peer) {
    const TForm& form = *peer.Form;
    const int border = Scaled(peer.Border, peer.Dpi);
    ::MoveWindow(peer.Client, border, border,
                 Scaled(peer.Border + form.ClientWidth(), peer.Dpi) - border,
                 Scaled(peer.Border + form.ClientHeight(), peer.Dpi) - border, TRUE);
}

// The window's outer size for the form's client size and border at dpi.
SIZE OuterSize(const FormPeer& peer, UINT dpi) {
    const TForm& form = *peer.Form;
    const RECT outer =
        OuterRect(Scaled(form.ClientWidth() + 2 * peer.Border, dpi),
                  Scaled(form.ClientHeight() + 2 * peer.Border, dpi), peer.Window, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

void LoadIcons(FormPeer& peer);

// Sizes the window so that its client area holds the form's client size and border at its
// scale, at the place given (or where it is). The frame is the one the system predicts for the
// scale, then the one it really draws, should the two differ.
void SizeWindow(FormPeer& peer, const POINT* place) {
    const TForm& form = *peer.Form;
    const int width = Scaled(form.ClientWidth() + 2 * peer.Border, peer.Dpi);
    const int height = Scaled(form.ClientHeight() + 2 * peer.Border, peer.Dpi);
    SIZE size = OuterSize(peer, peer.Dpi);
    const UINT move = place != nullptr ? 0 : SWP_NOMOVE;
    peer.Resizing = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::SetWindowPos(peer.Window, nullptr, place != nullptr ? place->x : 0,
                       place != nullptr ? place->y : 0, size.cx, size.cy,
                       move | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        ::GetClientRect(peer.Window, &client);
        if (client.right == width && client.bottom == height) {
            break;
        }
        size.cx += width - client.right;
        size.cy += height - client.bottom;
    }
    peer.Resizing = false;
    PlaceClient(peer);
}

// The window has moved to a display of another scale: fonts, places and icons at the new one,
// the window where the system suggests, at the size its client area now needs.
void ApplyDpi(FormPeer& peer, UINT dpi, const RECT& suggested) {
    peer.Dpi = dpi;
    peer.Font = FontHandle(peer.FontValue, dpi);
    ::SendMessageW(peer.Window, WM_SETFONT, reinterpret_cast<WPARAM>(peer.Font), FALSE);
    for (ControlPeer* control : peer.Controls) {
        ApplyControlFont(*control);
        PlaceControl(*control);
    }
    const POINT place{suggested.left, suggested.top};
    SizeWindow(peer, &place);
    LoadIcons(peer);
}

// Whether the control window can take the focus now.
bool CanFocus(const FormPeer& peer, ::HWND control) {
    return control != nullptr && ::IsChild(peer.Window, control) && ::IsWindowVisible(control) &&
           ::IsWindowEnabled(control);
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
                CallEventHandler([&] {
                    Access::Resized(form, Unscaled(LOWORD(lParam), peer->Dpi),
                                    Unscaled(HIWORD(lParam), peer->Dpi));
                });
                PlaceClient(*peer);
            }
            return 0;
        case WM_GETDPISCALEDSIZE: {
            // The size the window will have at the new scale, so that the system suggests a
            // rectangle of that size.
            auto* size = reinterpret_cast<SIZE*>(lParam);
            *size = OuterSize(*peer, static_cast<UINT>(wParam));
            return TRUE;
        }
        case WM_DPICHANGED: {
            ApplyDpi(*peer, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            CallEventHandler([&] { Access::ScaleChanged(form); });
            return 0;
        }
        case WM_COMMAND:
            if (lParam == 0 && LOWORD(wParam) == IDOK) {
                // The Enter key, from the dialog keyboard handling of the loops.
                CallEventHandler([&] { Access::Enter(form); });
            } else if (lParam != 0) {
                ControlCommand(reinterpret_cast<::HWND>(lParam), HIWORD(wParam));
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focus comes back to the same control when the window is active again,
                // as in a dialog box.
                const ::HWND focus = ::GetFocus();
                if (::IsChild(window, focus)) {
                    peer->FocusOnActivate = focus;
                }
            } else if (!::IsChild(window, ::GetFocus())) {
                const ::HWND remembered = std::exchange(peer->FocusOnActivate, nullptr);
                const ::HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
                if (CanFocus(*peer, remembered)) {
                    ::SetFocus(remembered);
                } else if (first != nullptr) {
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

// A serial connector seen from the front: nine pins on a shell; size pixels a side.
HICON SerialPortIcon(int size) {
    void* bits = nullptr;
    const GdiObject color = PixelBitmap(size, size, &bits);
    const std::vector<BYTE> maskBits(static_cast<std::size_t>((size + 15) / 16 * 2 * size), 0);
    const GdiObject mask(::CreateBitmap(size, size, 1, 1, maskBits.data()));
    const MemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!color || !mask || !dc) {
        return nullptr;
    }
    // The drawing is designed on 32 pixels.
    const double scale = static_cast<double>(size) / kIconDesignSize;
    const auto at = [scale](double value) { return static_cast<int>(std::lround(value * scale)); };
    const HGDIOBJ previous = ::SelectObject(dc.get(), color.get());
    {
        const GdiObject key(::CreateSolidBrush(kIconKey));
        const RECT all{0, 0, size, size};
        ::FillRect(dc.get(), &all, static_cast<HBRUSH>(key.get()));
        const GdiObject outline(::CreatePen(PS_SOLID, std::max(1, at(2)), RGB(40, 40, 60)));
        const GdiObject shell(::CreateSolidBrush(RGB(90, 130, 200)));
        ::SelectObject(dc.get(), outline.get());
        ::SelectObject(dc.get(), shell.get());
        const POINT corners[] = {
            {at(2), at(8)}, {at(30), at(8)}, {at(26), at(24)}, {at(6), at(24)}};
        ::Polygon(dc.get(), corners, 4);
        const GdiObject pin(::CreateSolidBrush(RGB(250, 220, 80)));
        ::SelectObject(dc.get(), ::GetStockObject(NULL_PEN));
        ::SelectObject(dc.get(), pin.get());
        const auto drawPin = [&](double x, double y) {
            ::Ellipse(dc.get(), at(x - 2), at(y - 2), at(x + 2), at(y + 2));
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
    for (int i = 0; i < size * size; ++i) {
        RGBQUAD& pixel = pixels[i];
        const bool key = RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue) == kIconKey;
        pixel = key ? RGBQUAD{0, 0, 0, 0}
                    : RGBQUAD{pixel.rgbBlue, pixel.rgbGreen, pixel.rgbRed, kOpaque};
    }
    ::SelectObject(dc.get(), previous);
    ICONINFO icon{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
    return ::CreateIconIndirect(&icon);
}

// An icon file: a directory of images, each a bitmap or a PNG stream.
constexpr std::size_t kIconFileHeader = 6;        // reserved, type, count: three 16-bit words
constexpr std::size_t kIconFileEntry = 16;        // one image's entry in the directory
constexpr DWORD kIconFormatVersion = 0x00030000;  // CreateIconFromResourceEx's icon format

std::uint32_t LittleEndian(const std::vector<std::uint8_t>& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | data[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// The program's icon at size pixels a side, from the image of the icon file nearest above it
// (else the largest); null for a file that holds no usable image.
HICON ProgramIcon(int size) {
    const std::vector<std::uint8_t>& file = Application().Icon();
    if (file.size() < kIconFileHeader) {
        return nullptr;
    }
    const std::uint32_t count = LittleEndian(file, 4, 2);
    int bestSide = 0;
    std::size_t bestOffset = 0;
    std::size_t bestBytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kIconFileHeader + i * kIconFileEntry;
        if (entry + kIconFileEntry > file.size()) {
            break;
        }
        const int side = file[entry] == 0 ? 256 : file[entry];  // 0 stands for 256
        const std::size_t bytes = LittleEndian(file, entry + 8, 4);
        const std::size_t offset = LittleEndian(file, entry + 12, 4);
        if (offset > file.size() || bytes > file.size() - offset) {
            continue;
        }
        const bool better =
            bestSide == 0 || (bestSide < size ? side > bestSide : side >= size && side < bestSide);
        if (better) {
            bestSide = side;
            bestOffset = offset;
            bestBytes = bytes;
        }
    }
    if (bestSide == 0) {
        return nullptr;
    }
    std::vector<BYTE> image(file.begin() + static_cast<std::ptrdiff_t>(bestOffset),
                            file.begin() + static_cast<std::ptrdiff_t>(bestOffset + bestBytes));
    return ::CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                      kIconFormatVersion, size, size, LR_DEFAULTCOLOR);
}

HICON IconOfSize(TFormIcon icon, int size) {
    switch (icon) {
        case TFormIcon::None:
            break;
        case TFormIcon::Program:
            return ProgramIcon(size);
        case TFormIcon::SerialPort:
            return SerialPortIcon(size);
    }
    return nullptr;
}

// The title bar's and the taskbar's icons, in the sizes of the window's scale.
void LoadIcons(FormPeer& peer) {
    const HICON big = IconOfSize(peer.IconKind, SystemMetric(SM_CXICON, peer.Dpi));
    const HICON small = IconOfSize(peer.IconKind, SystemMetric(SM_CXSMICON, peer.Dpi));
    ::SendMessageW(peer.Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(peer.Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    for (const HICON old : {peer.BigIcon, peer.SmallIcon}) {
        if (old != nullptr) {
            ::DestroyIcon(old);
        }
    }
    peer.BigIcon = big;
    peer.SmallIcon = small;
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

HFONT FontHandle(const TFont& font, UINT dpi) {
    static std::map<std::pair<std::string, int>, GdiObject> fonts;
    const int height = Scaled(font.Height == 0 ? kDefaultFontHeight : font.Height, dpi);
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
    for (const HICON icon : {peer->BigIcon, peer->SmallIcon}) {
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
    delete peer;
}

int TextWidth(const FormPeer& form, const TFont& font, const std::string& text) {
    const std::wstring wide = Utf16FromUtf8(text);
    const HGDIOBJ previous = ::SelectObject(MeasuringDc(), FontHandle(font, form.Dpi));
    SIZE size{};
    ::GetTextExtentPoint32W(MeasuringDc(), wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(MeasuringDc(), previous);
    return UnscaledUp(size.cx, form.Dpi);
}

int LineHeight(const FormPeer& form, const TFont& font) {
    const HGDIOBJ previous = ::SelectObject(MeasuringDc(), FontHandle(font, form.Dpi));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(MeasuringDc(), &metrics);
    ::SelectObject(MeasuringDc(), previous);
    return UnscaledUp(metrics.tmHeight, form.Dpi);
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
    peer->Dpi = WindowDpi(peer->Window);
    return peer;
}

void SetCaption(FormPeer& form, const std::string& text) {
    ::SetWindowTextW(form.Window, Utf16FromUtf8(text).c_str());
}

void SetFont(FormPeer& form, const TFont& font) {
    form.FontValue = font;
    form.Font = FontHandle(font, form.Dpi);
    ::SendMessageW(form.Window, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font), FALSE);
    for (ControlPeer* control : form.Controls) {
        ApplyControlFont(*control);
    }
}

void SetIcon(FormPeer& form, TFormIcon icon) {
    form.IconKind = icon;
    LoadIcons(form);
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

void SetClientSize(FormPeer& form, int border, int /*clientWidth*/, int /*clientHeight*/,
                   bool /*fixed*/) {
    // A dialog's size is fixed by its style, which has no sizing frame. The sizes are the form's.
    form.Border = border;
    SizeWindow(form, nullptr);
}

// The frame's share of the window's size and its place on the screen, at 96 DPI like every
// other figure of the form.
int FrameWidth(const FormPeer& form) {
    RECT window{};
    RECT client{};
    ::GetWindowRect(form.Window, &window);
    ::GetClientRect(form.Window, &client);
    return Unscaled((window.right - window.left) - (client.right - client.left), form.Dpi);
}

int FrameHeight(const FormPeer& form) {
    RECT window{};
    RECT client{};
    ::GetWindowRect(form.Window, &window);
    ::GetClientRect(form.Window, &client);
    return Unscaled((window.bottom - window.top) - (client.bottom - client.top), form.Dpi);
}

int WindowLeft(const FormPeer& form) {
    RECT window{};
    ::GetWindowRect(form.Window, &window);
    return Unscaled(window.left, form.Dpi);
}

int WindowTop(const FormPeer& form) {
    RECT window{};
    ::GetWindowRect(form.Window, &window);
    return Unscaled(window.top, form.Dpi);
}

void MoveWindow(FormPeer& form, int left, int top) {
    ::SetWindowPos(form.Window, nullptr, Scaled(left, form.Dpi), Scaled(top, form.Dpi), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterWindow(FormPeer& form, int /*width*/, int /*height*/) {
    // The window's own size on the screen, free of any rounding back and forth.
    RECT window{};
    RECT area{};
    ::GetWindowRect(form.Window, &window);
    if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        ::SetWindowPos(form.Window, nullptr,
                       area.left + (area.right - area.left - (window.right - window.left)) / 2,
                       area.top + (area.bottom - area.top - (window.bottom - window.top)) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
