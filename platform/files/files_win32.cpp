#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "platform/unicode/utf16.h"

namespace platform {

namespace {

// The framework's messages for a file that cannot be created or opened; %s is the full path.
constexpr const char* kCreateErrorMessage = "Impossible de créer le fichier %s";
constexpr const char* kOpenErrorMessage = "Impossible d'ouvrir le fichier %s";
// The program's folder in the user's application data folder.
constexpr const char* kAppDataFolder = "\\LectureInfoTalvino";
// The environment variable naming the user's (roaming) application data folder.
constexpr const wchar_t* kAppDataVariable = L"APPDATA";

std::string WithPath(const char* message, const std::string& path) {
    std::string text = message;
    text.replace(text.find("%s"), 2, path);
    return text;
}

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// One Win32 read or write is limited to a DWORD's count; a stream's counts are 32-bit signed,
// so one call always covers them.
DWORD Count(int32_t count) {
    return count > 0 ? static_cast<DWORD>(count) : 0;
}

std::string AppDataDirectory() {
    const DWORD size = ::GetEnvironmentVariableW(kAppDataVariable, nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(kAppDataVariable, value.data(), size);
        if (length > 0 && length < size) {
            value.resize(length);
            return Utf8FromUtf16(value);
        }
    }
    throw Exception("Impossible de trouver le dossier des données d'application de l'utilisateur");
}

}  // namespace

std::string NativePath(const std::string& path) {
    return path;
}

TFileStream::TFileStream(const std::string& fileName, FileMode mode) {
    const std::wstring wide = Utf16FromUtf8(fileName);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (mode == fmCreate) {
        handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw EFCreateError(WithPath(kCreateErrorMessage, fileName));
        }
    } else {
        // A directory fails here: opening one needs FILE_FLAG_BACKUP_SEMANTICS.
        handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw EFOpenError(WithPath(kOpenErrorMessage, fileName));
        }
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

TFileStream::~TFileStream() {
    ::CloseHandle(AsHandle(handle_));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    auto* bytes = static_cast<char*>(buffer);
    int32_t total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!::ReadFile(AsHandle(handle_), bytes + total, Count(count - total), &got, nullptr)) {
            return 0;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<int32_t>(got);
    }
    return total;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    int32_t total = 0;
    while (total < count) {
        DWORD put = 0;
        if (!::WriteFile(AsHandle(handle_), bytes + total, Count(count - total), &put, nullptr) ||
            put == 0) {
            break;
        }
        total += static_cast<int32_t>(put);
    }
    return total;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Utf16FromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemDirectoryStandIn() {
    const std::string directory = AppDataDirectory() + kAppDataFolder;
    // An existing folder is fine; any other failure shows when the file is created there.
    ::CreateDirectoryW(Utf16FromUtf8(directory).c_str(), nullptr);
    return directory;
}

std::optional<std::string> SystemDirectoryStandInPath() {
    try {
        return AppDataDirectory() + kAppDataFolder;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> FormerSystemDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = ::GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    return Utf8FromUtf16(std::wstring_view(buffer.data(), length));
}

}  // namespace platform
