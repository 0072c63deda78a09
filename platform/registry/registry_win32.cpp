#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/portname/port_name.h"
#include "platform/registry/port_map_from_registry.h"
#include "platform/registry/registry_source.h"
#include "platform/unicode/utf16.h"

namespace platform {

namespace {

// Longest value name the registry allows, in UTF-16 units, without the ending NUL.
constexpr DWORD kMaxValueNameLength = 16383;
// Room for the targets of one DOS device name, in UTF-16 units.
constexpr DWORD kDosDeviceTargetLength = 4096;

bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The predefined root keys the program may name; any other value names none.
HKEY SystemRoot(HKey root) {
    switch (root) {
        case kHkeyCurrentUser:
            return HKEY_CURRENT_USER;
        case kHkeyLocalMachine:
            return HKEY_LOCAL_MACHINE;
        default:
            return nullptr;
    }
}

// A key's data as the rest of the program holds it: text types in UTF-8 with their NULs kept
// where they are, every other type byte for byte.
std::string DataFromSystem(DWORD type, const std::vector<BYTE>& bytes) {
    if (!IsText(type)) {
        return {bytes.begin(), bytes.end()};
    }
    // An odd last byte is half a character: the data ends before it.
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::copy_n(bytes.begin(), wide.size() * sizeof(wchar_t), reinterpret_cast<BYTE*>(wide.data()));
    return Utf8FromUtf16(wide);
}

class Win32Key final : public RegistryKey {
  public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { ::RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    std::optional<RegKeyInfo> QueryInfo() override {
        RegKeyInfo info;
        DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueLen = 0, maxDataLen = 0;
        if (::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr,
                               &values, &maxValueLen, &maxDataLen, nullptr,
                               nullptr) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        info.NumSubKeys = subKeys;
        info.MaxSubKeyLen = maxSubKeyLen;
        info.NumValues = values;
        info.MaxValueLen = maxValueLen;
        info.MaxDataLen = maxDataLen;
        return info;
    }

    std::optional<std::string> EnumValueName(uint32_t index) override {
        std::wstring name(kMaxValueNameLength + 1, L'\0');
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumValueW(key_, index, name.data(), &length, nullptr, nullptr, nullptr,
                            nullptr) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        name.resize(length);
        return Utf8FromUtf16(name);
    }

    std::optional<RegValue> QueryValue(const std::string& name) override {
        const std::wstring wideName = Utf16FromUtf8(name);
        // The value may grow between the two calls: ask again with its new size.
        for (;;) {
            DWORD type = REG_NONE;
            DWORD size = 0;
            if (::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS) {
                return std::nullopt;
            }
            std::vector<BYTE> bytes(size);
            const LONG status =
                ::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, bytes.data(), &size);
            if (status == ERROR_MORE_DATA) {
                continue;
            }
            if (status != ERROR_SUCCESS) {
                return std::nullopt;
            }
            bytes.resize(size);
            return RegValue{type, DataFromSystem(type, bytes)};
        }
    }

  private:
    HKEY key_;
};

class Win32Registry final : public RegistrySource {
  public:
    std::unique_ptr<RegistryKey> OpenKey(HKey root, const std::string& path,
                                         RegAccess access) override {
        const HKEY systemRoot = SystemRoot(root);
        if (systemRoot == nullptr) {
            return nullptr;
        }
        // The registry takes key paths without a leading backslash.
        std::string_view relative(path);
        if (!relative.empty() && relative.front() == '\\') {
            relative.remove_prefix(1);
        }
        HKEY key = nullptr;
        if (::RegOpenKeyExW(systemRoot, Utf16FromUtf8(relative).c_str(), 0, access, &key) !=
            ERROR_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<Win32Key>(key);
    }
};

}  // namespace

RegistrySource& RealRegistry() {
    static Win32Registry registry;
    return registry;
}

// The system's COM ports are the serial-port key's; what each COMn stands for is the system's
// DOS device name for it ("\Device\Silabser0"). Where the system gives none (Wine gives none
// for a port linked after it started), the port is named by the path it is opened by, and only
// the open tells whether it is there.
PortMap& RealPortMap() {
    static PortMapFromRegistry map(RealRegistry(), [](int comNumber) -> std::optional<std::string> {
        const std::wstring name = Utf16FromUtf8(ComName(comNumber));
        std::vector<wchar_t> target(kDosDeviceTargetLength);
        const DWORD length =
            ::QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size()));
        if (length == 0) {
            return ComPath(comNumber);
        }
        // The first of the NUL-ended targets is the one in force.
        return Utf8FromUtf16(std::wstring_view(target.data()));
    });
    return map;
}

}  // namespace platform
