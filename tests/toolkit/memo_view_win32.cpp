/*
 * Reads a memo's Win32 edit window back into a MemoView: its text split at CRLF pairs, and its
 * vertical scroll information.
 */
#include "platform/toolkit/backend.h"
#include "platform/toolkit/win32/win32_peers.h"
#include "tests/toolkit/memo_view.h"

namespace test_support {

MemoView ViewOf(const platform::TMemo& memo) {
    const ::HWND edit = platform::backend::Access::Of(memo).Window;
    MemoView view;
    const std::string text = platform::backend::WindowText(edit);
    // Each pass takes the text up to the next CRLF; with none left, substr with npos takes the
    // rest, so empty text gives one empty line.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        view.Lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
    }
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_ALL;
    ::GetScrollInfo(edit, SB_VERT, &bar);
    // The page shows lines nPos .. nPos + nPage - 1 of nMin .. nMax.
    const int lastShown = bar.nPos + static_cast<int>(bar.nPage) - 1;
    view.Scrollable = bar.nMax - bar.nMin + 1 > static_cast<int>(bar.nPage);
    view.AtBottom = lastShown >= bar.nMax;
    return view;
}

}  // namespace test_support
