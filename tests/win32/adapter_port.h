#pragma once

#include <windows.h>

#include <string>

namespace test_support {

// The maker's adapter on COM<com> in the system's serial-port key while the object lives, as its
// driver registers it: the value \Device\Silabser0 of the key HARDWARE\DEVICEMAP\SERIALCOMM
// under HKEY_LOCAL_MACHINE.
class AdapterPort {
  public:
    explicit AdapterPort(int com) {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                          REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_, nullptr);
        const std::wstring port = L"COM" + std::to_wstring(com);
        ::RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }
    ~AdapterPort() {
        ::RegDeleteValueW(key_, kValue);
        ::RegCloseKey(key_);
    }
    AdapterPort(const AdapterPort&) = delete;
    AdapterPort& operator=(const AdapterPort&) = delete;

  private:
    static constexpr const wchar_t* kValue = L"\\Device\\Silabser0";  // the adapter's driver
    HKEY key_ = nullptr;
};

}  // namespace test_support
