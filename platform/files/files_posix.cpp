#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/files.h"
#include "platform/util/fd_posix.h"

namespace platform {

namespace {

// The framework's messages for a file that cannot be created or opened; %s is the full path.
constexpr const char* kCreateErrorMessage = "Impossible de créer le fichier %s";
constexpr const char* kOpenErrorMessage = "Impossible d'ouvrir le fichier %s";

// Permissions of a new file, before the user's umask.
constexpr mode_t kNewFileMode = 0666;
// Permissions of a configuration directory we create: private to the user.
constexpr mode_t kConfigDirMode = 0700;
// The configuration directory below the home directory when $XDG_CONFIG_HOME does not say.
constexpr const char* kDefaultConfigDir = "/.config";

std::string WithPath(const char* message, const std::string& path) {
    std::string text = message;
    text.replace(text.find("%s"), 2, path);
    return text;
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Creates every missing directory of path, parents first. Failures are ignored: an existing
// component is fine, and any other failure shows when a file is created there.
void MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), kConfigDirMode);
    }
    ::mkdir(path.c_str(), kConfigDirMode);
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    if (user != nullptr && IsAbsolute(user->pw_dir)) {
        return user->pw_dir;
    }
    throw Exception("Impossible de trouver le répertoire personnel de l'utilisateur");
}

}  // namespace

std::string NativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

TFileStream::TFileStream(const std::string& fileName, FileMode mode) : handle_(-1) {
    const std::string native = NativePath(fileName);
    if (mode == fmCreate) {
        handle_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
        if (handle_ < 0) {
            throw EFCreateError(WithPath(kCreateErrorMessage, native));
        }
        return;
    }
    // O_NONBLOCK keeps a FIFO from stalling the open; a directory opens read-only on POSIX but
    // is no file to read, so it fails the open like on the system the program was written for.
    UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        throw EFOpenError(WithPath(kOpenErrorMessage, native));
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    handle_ = fd.Release();
}

TFileStream::~TFileStream() {
    ::close(static_cast<int>(handle_));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    const ssize_t got = ReadFull(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    return got < 0 ? 0 : static_cast<int32_t>(got);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    return static_cast<int32_t>(
        WriteFull(static_cast<int>(handle_), buffer, static_cast<size_t>(count)));
}

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path, std::string& error) {
    UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kNewFileMode));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    std::optional<char> lastByte;
    if (status.st_size > 0) {
        char byte = 0;
        if (::pread(fd.Get(), &byte, 1, status.st_size - 1) != 1) {
            error = std::strerror(errno);
            return nullptr;
        }
        lastByte = byte;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(fd.Release(), lastByte));
}

AppendFile::~AppendFile() {
    const UniqueFd owner(static_cast<int>(handle_));
}

bool AppendFile::Append(const std::string& text, std::string& error) {
    const int fd = static_cast<int>(handle_);
    if (WriteFull(fd, text.data(), text.size()) != text.size() || ::fdatasync(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> FormerSystemDirectory() {
    return std::nullopt;  // Linux installations have always kept their files in the stand-in
}

std::string SystemDirectoryStandIn() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string directory =
        IsAbsolute(configHome) ? std::string(configHome) : HomeDirectory() + kDefaultConfigDir;
    MakeDirectories(directory);
    return directory;
}

std::optional<std::string> SystemDirectoryStandInPath() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(configHome)) {
        return configHome;
    }
    try {
        return HomeDirectory() + kDefaultConfigDir;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

}  // namespace platform
