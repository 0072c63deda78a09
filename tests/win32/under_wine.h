#pragma once

#include <windows.h>

namespace test_support {

// True when the program runs under Wine rather than Windows: Wine's ntdll names its version.
inline bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace test_support
