#include <windows.h>

#include <fstream>
#include <optional>

#include "platform/unicode/utf16.h"
#include "tests/startup/settings_home.h"

namespace test_support {

namespace fs = std::filesystem;

// The folder of the program's own below the application data folder.
constexpr const char* kProgramFolder = "LectureInfoTalvino";

namespace {

// The variable's value, none when it is not set.
std::optional<std::wstring> AppData() {
    const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(L"APPDATA", value.data(), size));
    return value;
}

std::optional<std::wstring>& FormerAppData() {
    static std::optional<std::wstring> former;
    return former;
}

}  // namespace

SettingsHome::SettingsHome() {
    FormerAppData() = AppData();
    ::SetEnvironmentVariableW(L"APPDATA", dir_.Path().wstring().c_str());
}

SettingsHome::~SettingsHome() {
    const std::optional<std::wstring>& former = FormerAppData();
    ::SetEnvironmentVariableW(L"APPDATA", former ? former->c_str() : nullptr);
}

fs::path SettingsHome::SettingsFolder() const {
    return dir_.Path() / kProgramFolder;
}

struct UnreadableFile::Hold {
    HANDLE File = INVALID_HANDLE_VALUE;
};

UnreadableFile::UnreadableFile(const std::string& path) : hold_(std::make_unique<Hold>()) {
    const std::wstring wide = platform::Utf16FromUtf8(path);
    std::ofstream(fs::path(wide), std::ios::binary) << "Langue=1;\n\r";
    // Opened with no sharing: every other opening fails while this handle lives.
    hold_->File = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
}

UnreadableFile::~UnreadableFile() {
    if (hold_->File != INVALID_HANDLE_VALUE) {
        ::CloseHandle(hold_->File);
    }
}

}  // namespace test_support
