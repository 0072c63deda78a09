#pragma once

#include <string>
#include <string_view>

// Text crosses the Win32 interface as UTF-16; everywhere else it is UTF-8. These two are the
// only crossing points. Invalid sequences become U+FFFD rather than failing the call they feed.
namespace platform {

std::wstring Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::wstring_view text);

}  // namespace platform
