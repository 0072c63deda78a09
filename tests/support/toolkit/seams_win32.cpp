// The test seams over Win32: the thread's message queue, what the windows show, and the user's
// clicks and keys sent as the system would send them. Under Wine without a display the null
// graphics driver keeps every window in memory.

#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/win32/win32_peers.h"
#include "tests/support/toolkit/toolkit_testing.h"

namespace platform::seams {

using backend::Access;

namespace {

// ---- PNG: RGB rows, stored without compression ---------------------------------------------

constexpr int kInputRounds = 1000;              // rounds of events a typed key may take at most
constexpr std::size_t kStoredBlockMax = 65535;  // bytes in one stored deflate block
constexpr std::uint32_t kAdlerModulus = 65521;  // largest prime below 2^16

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;  // the PNG polynomial
            }
            values[n] = c;
        }
        return values;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void PutChunk(std::vector<std::uint8_t>& png, const char* type,
              const std::vector<std::uint8_t>& data) {
    PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBigEndian(png, Crc32(body.data(), body.size()));
}

// rows: height rows of 1 filter byte and width RGB pixels.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    std::vector<std::uint8_t> zlib = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t at = 0; at < rows.size() || at == 0; at += kStoredBlockMax) {
        const std::size_t size = std::min(kStoredBlockMax, rows.size() - at);
        const bool last = at + size >= rows.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(size));
        zlib.push_back(static_cast<std::uint8_t>(size >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~size));
        zlib.push_back(static_cast<std::uint8_t>(~size >> 8));
        for (std::size_t i = at; i < at + size; ++i) {
            zlib.push_back(rows[i]);
            a = (a + rows[i]) % kAdlerModulus;
            b = (b + a) % kAdlerModulus;
        }
        if (last) {
            break;
        }
    }
    PutBigEndian(zlib, (b << 16) | a);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

// ---- Windows --------------------------------------------------------------------------------

::HWND WindowOf(const TForm& form) {
    return Access::Of(form).Window;
}

// A window's rectangle in the coordinates of another window's client area.
RECT RectIn(::HWND window, ::HWND reference) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(win32_windows::kDesktop, reference, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

Rect RectOf(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

::HWND ItemWindow(const TRadioGroup& group, int index) {
    return Access::Of(group).Radios.at(static_cast<std::size_t>(index));
}

// The text as drawn: "&" marks the next letter and is not drawn, "&&" is drawn as "&".
std::wstring DrawnText(const std::wstring& text) {
    std::wstring drawn;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;
        }
        drawn += text[i];
    }
    return drawn;
}

int TextWidthIn(HFONT font, const std::wstring& text) {
    const HDC screen = ::GetDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(screen, font);
    SIZE size{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, previous);
    ::ReleaseDC(nullptr, screen);
    return size.cx;
}

// The window's text as drawn, in the font the window draws it in.
int WindowTextWidth(::HWND window) {
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    return TextWidthIn(font, DrawnText(Utf16FromUtf8(backend::WindowText(window))));
}

// An icon's side in pixels; 0 for none.
int IconSide(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info)) {
        return 0;
    }
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    for (const HBITMAP part : {info.hbmColor, info.hbmMask}) {
        if (part != nullptr) {
            ::DeleteObject(part);
        }
    }
    return bitmap.bmWidth;
}

using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

// The title bar's font at dpi.
backend::GdiObject TitleFont(UINT dpi) {
    static const auto forDpi =
        reinterpret_cast<SystemParametersInfoForDpiFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    }
    return backend::GdiObject(::CreateFontIndirectW(&metrics.lfCaptionFont));
}

// Types the keys, each pressed then released in the order given and released in the reverse
// order: through the system's input queue, to the window with the focus.
void Type(::HWND window, std::initializer_list<WORD> keys) {
    // The keyboard goes to the foreground window.
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
    std::vector<INPUT> inputs;
    for (const WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Everything the keys cause, modal loops included, is handled by the time the queue holds
    // no input any more and what the input posted has been handled.
    for (int round = 0; round < kInputRounds && HIWORD(::GetQueueStatus(QS_INPUT)) != 0; ++round) {
        ProcessEvents();
        ::Sleep(1);
    }
    ProcessEvents();
}

}  // namespace

void EnsureApplication() {
    Application().Initialize(0, nullptr);
}

void ProcessEvents() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        backend::DispatchOne(message);
    }
}

void DeliverPostedMessages() {
    // The program's messages to its forms: WM_CLOSE and its own range from WM_USER.
    MSG message{};
    while (::PeekMessageW(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE) ||
           ::PeekMessageW(&message, nullptr, WM_USER, WM_APP - 1, PM_REMOVE)) {
        ::DispatchMessageW(&message);
    }
}

int PixelsPerInch(const TForm& form) {
    return static_cast<int>(Access::Of(form).Dpi);
}

Rect WindowBounds(const TForm& form) {
    POINT origin{0, 0};
    ::ClientToScreen(WindowOf(form), &origin);
    RECT client{};
    ::GetClientRect(WindowOf(form), &client);
    return {origin.x, origin.y, client.right, client.bottom};
}

Rect ShownBounds(const TControl& control) {
    const backend::ControlPeer& peer = Access::Of(control);
    return RectOf(RectIn(peer.Window, peer.Form->Window));
}

std::string ShownCaption(const TForm& form) {
    return backend::WindowText(WindowOf(form));
}

bool ShowsIcon(const TForm& form) {
    const UINT dpi = Access::Of(form).Dpi;
    const auto icon = [&](WPARAM which) {
        return IconSide(
            reinterpret_cast<HICON>(::SendMessageW(WindowOf(form), WM_GETICON, which, 0)));
    };
    return icon(ICON_BIG) == backend::SystemMetric(SM_CXICON, dpi) &&
           icon(ICON_SMALL) == backend::SystemMetric(SM_CXSMICON, dpi);
}

std::string ShownText(const TControl& control) {
    return backend::WindowText(Access::Of(control).Window);
}

std::string ShownItemText(const TRadioGroup& group, int index) {
    return backend::WindowText(ItemWindow(group, index));
}

bool ItemChecked(const TRadioGroup& group, int index) {
    return ::SendMessageW(ItemWindow(group, index), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

Rect ItemBounds(const TRadioGroup& group, int index) {
    const backend::ControlPeer& peer = Access::Of(group);
    const RECT item = RectIn(ItemWindow(group, index), peer.Form->Client);
    const RECT box = RectIn(peer.Window, peer.Form->Client);
    return {item.left - box.left, item.top - box.top, item.right - item.left,
            item.bottom - item.top};
}

int ShownTextWidth(const TControl& control) {
    return WindowTextWidth(Access::Of(control).Window);
}

int ShownItemTextWidth(const TRadioGroup& group, int index) {
    return WindowTextWidth(ItemWindow(group, index));
}

std::optional<TitleSpace> ShownTitle(const TForm& form) {
    const ::HWND window = WindowOf(form);
    const UINT dpi = Access::Of(form).Dpi;
    const backend::GdiObject font = TitleFont(dpi);
    RECT outer{};
    ::GetWindowRect(window, &outer);
    // Between the frame's edges: the icon, the text, the close box.
    const int frame =
        backend::SystemMetric(SM_CXFIXEDFRAME, dpi) + backend::SystemMetric(SM_CXPADDEDBORDER, dpi);
    const int room =
        (outer.right - outer.left) - 2 * frame - backend::SystemMetric(SM_CXSMICON, dpi) -
        backend::SystemMetric(SM_CXSIZE, dpi) - 2 * backend::SystemMetric(SM_CXEDGE, dpi);
    return TitleSpace{
        TextWidthIn(static_cast<HFONT>(font.get()), Utf16FromUtf8(backend::WindowText(window))),
        room};
}

int ShownLineCount(const TMemo& memo) {
    return static_cast<int>(::SendMessageW(Access::Of(memo).Window, EM_GETLINECOUNT, 0, 0));
}

bool MoveToDisplayOfScale(TForm& form, int dpi) {
    // As the system does it: the size the window asks for at the new scale, then the
    // rectangle it suggests, where the window is now.
    const ::HWND window = WindowOf(form);
    RECT place{};
    ::GetWindowRect(window, &place);
    SIZE size{place.right - place.left, place.bottom - place.top};
    ::SendMessageW(window, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(dpi),
                   reinterpret_cast<LPARAM>(&size));
    RECT suggested{place.left, place.top, place.left + size.cx, place.top + size.cy};
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    return true;
}

bool SaveScreenshot(const TForm& form, const std::string& path) {
    const ::HWND window = WindowOf(form);
    RECT client{};
    ::GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) {
        return false;
    }
    void* bits = nullptr;
    const backend::GdiObject bitmap = backend::PixelBitmap(width, height, &bits);
    const backend::MemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!bitmap || !dc) {
        return false;
    }
    const HGDIOBJ previous = ::SelectObject(dc.get(), bitmap.get());
    // The window paints itself and its controls into the bitmap: no screen is needed.
    const bool painted = ::PrintWindow(window, dc.get(), PW_CLIENTONLY) != FALSE;
    ::GdiFlush();
    ::SelectObject(dc.get(), previous);
    if (!painted) {
        return false;
    }
    const auto* pixels = static_cast<const RGBQUAD*>(bits);
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            const RGBQUAD& pixel = pixels[y * width + x];
            rows.insert(rows.end(), {pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue});
        }
    }
    const std::vector<std::uint8_t> png = EncodePng(width, height, rows);
    std::ofstream out(Utf16FromUtf8(path).c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

// As the mouse does it: a button without an area cannot be clicked.
void ClickItem(TRadioGroup& group, int index) {
    ::SendMessageW(ItemWindow(group, index), BM_CLICK, 0, 0);
}

void PressCloseBox(TForm& form) {
    ::SendMessageW(WindowOf(form), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PressKey(TForm& form, Key key, bool shift) {
    // The virtual keys, in the order of Key.
    constexpr WORD kCodes[] = {VK_TAB, VK_RETURN, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    const WORD code = kCodes[static_cast<std::size_t>(key)];
    if (shift) {
        Type(WindowOf(form), {VK_SHIFT, code});
    } else {
        Type(WindowOf(form), {code});
    }
}

void PressAlt(TForm& form, char letter) {
    // A letter's virtual key is its upper case.
    const auto code =
        static_cast<WORD>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    Type(WindowOf(form), {VK_MENU, code});
}

struct LoopTimer::Native {
    backend::Peer<backend::TimerPeer> Timer;
};

LoopTimer::LoopTimer(unsigned ms, Repeat repeat, std::function<void()> action)
    : Peer(std::make_unique<Native>()) {
    Native* native = Peer.get();
    native->Timer = backend::CreateTimer([native, ms, repeat, action = std::move(action)] {
        if (repeat == Repeatedly) {
            backend::StartTimer(*native->Timer, ms);
        }
        action();
    });
    backend::StartTimer(*native->Timer, ms);
}

LoopTimer::~LoopTimer() = default;

struct EventLoop::Native {
    bool Quit = false;
    backend::Peer<backend::TimerPeer> GiveUp;
};

EventLoop::EventLoop() : Peer(std::make_unique<Native>()) {
    Native* native = Peer.get();
    native->GiveUp = backend::CreateTimer([native] { native->Quit = true; });
}

EventLoop::~EventLoop() = default;

void EventLoop::Run(unsigned giveUpMs) {
    Peer->Quit = false;
    backend::StartTimer(*Peer->GiveUp, giveUpMs);
    backend::RunUntil(Peer->Quit);
    backend::StopTimer(*Peer->GiveUp);
}

void EventLoop::Quit() {
    Peer->Quit = true;
    ::PostMessageW(backend::TimerWindow(), WM_NULL, 0, 0);
}

}  // namespace platform::seams
