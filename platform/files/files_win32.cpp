#include <windows.h>

#include <algorithm>
#include <string>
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

// The calling thread's last error, as a reader of a message can look it up.
std::string SystemErrorText() {
    return "system error " + std::to_string(::GetLastError());
}

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// One Win32 read or write is limited to a DWORD's count; a stream's counts are 32-bit signed,
// so one call always covers them.
DWORD Count(int32_t count) {
    return count > 0 ? static_cast<DWORD>(count) : 0;
}

// Writes count bytes, as many calls as the system takes; the count written, short of count
// when a call failed or wrote nothing (the thread's last error then says why).
size_t WriteAll(HANDLE handle, const char* bytes, size_t count) {
    size_t total = 0;
    while (total < count) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - total, MAXDWORD));
        if (!::WriteFile(handle, bytes + total, chunk, &put, nullptr) || put == 0) {
            break;
        }
        total += put;
    }
    return total;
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
    return static_cast<int32_t>(
        WriteAll(AsHandle(handle_), static_cast<const char*>(buffer), Count(count)));
}

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path, std::string& error) {
    // Readers (a spreadsheet, a second look at the log) may open it meanwhile.
    HANDLE handle = ::CreateFileW(Utf16FromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemErrorText();
        return nullptr;
    }
    // Owned from here on, whatever follows.
    std::unique_ptr<AppendFile> file(
        new AppendFile(reinterpret_cast<std::intptr_t>(handle), std::nullopt));
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        error = "not a regular file";
        return nullptr;
    }
    if (!::GetFileSizeEx(handle, &size)) {
        error = SystemErrorText();
        return nullptr;
    }
    if (size.QuadPart > 0) {
        const uint64_t last = static_cast<uint64_t>(size.QuadPart) - 1;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(last);
        at.OffsetHigh = static_cast<DWORD>(last >> 32);
        char byte = 0;
        DWORD got = 0;
        if (!::ReadFile(handle, &byte, 1, &got, &at) || got != 1) {
            error = SystemErrorText();
            return nullptr;
        }
        file->lastByte_ = byte;
    }
    return file;
}

AppendFile::~AppendFile() {
    ::CloseHandle(AsHandle(handle_));
}

bool AppendFile::Append(const std::string& text, std::string& error) {
    if (WriteAll(AsHandle(handle_), text.data(), text.size()) < text.size()) {
        error = SystemErrorText();
        return false;
    }
    if (!::FlushFileBuffers(AsHandle(handle_))) {
        error = SystemErrorText();
        return false;
    }
    return true;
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
