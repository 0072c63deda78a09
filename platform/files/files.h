#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/exceptions/exception.h"

// Files as the system sees them. The system builds its paths the Windows way (a directory
// followed by "\name"); every function here takes such a system path and maps it to a native
// one with NativePath before touching the file system. Paths are UTF-8.
namespace platform {

// The system path as a native path: on POSIX every backslash becomes '/'; on Windows it already
// is one. Nothing else is normalised.
std::string NativePath(const std::string& path);

// How a TFileStream opens its file.
enum FileMode : uint16_t {
    fmOpenRead = 0x0000,  // an existing file, read-only
    fmCreate = 0xFF00,    // created, or emptied when it exists, for reading and writing
};

// A file open for the life of the object; the destructor closes it.
class TFileStream {
  public:
    // Opens or creates the file at the system path fileName. A failure raises EFOpenError
    // (fmOpenRead) or EFCreateError (fmCreate), whose message names the native path in full.
    // A directory is never opened, in either mode.
    TFileStream(const std::string& fileName, FileMode mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Reads up to count bytes into buffer: the number of bytes read, short only at the end of
    // the file, and 0 on an error.
    int32_t Read(void* buffer, int32_t count);
    // Writes count bytes from buffer: the number of bytes written, short only on an error.
    int32_t Write(const void* buffer, int32_t count);

  private:
    std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE's value on Windows
};

// A file that only grows, such as a log kept across runs: opened for appending (created when
// missing), and each Append written through to the disk before it returns, so that what was
// appended survives the program and the machine stopping. Its path is native, as a user types it.
class AppendFile {
  public:
    // Opens or creates a regular file; none, with the system's reason in error, when it cannot.
    static std::unique_ptr<AppendFile> Open(const std::string& path, std::string& error);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // The file's last byte when it was opened; none when it was empty.
    std::optional<char> LastByteAtOpen() const { return lastByte_; }
    // Appends text whole and flushes it to the disk; false, with the reason in error, when not.
    bool Append(const std::string& text, std::string& error);

  private:
    AppendFile(std::intptr_t handle, std::optional<char> lastByte)
        : handle_(handle), lastByte_(lastByte) {}

    std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE's value on Windows
    std::optional<char> lastByte_;
};

// True only when the system path names an existing regular file (after following links): a
// directory, a missing file or a dangling link give false.
bool FileExists(const std::string& path);

// The directory that stands in for the system directory. On Windows the user's application data
// folder's LectureInfoTalvino (%APPDATA%\LectureInfoTalvino), created when missing: a standard
// user cannot write the Windows directory. On POSIX the user's configuration directory,
// $XDG_CONFIG_HOME when it is set and absolute, otherwise the home directory's ".config" (the
// home from $HOME, or from the user database when $HOME is unset or not absolute). Missing
// directories on the way are created with mode 0700; a failure to create them is left to show
// when a file is created there. Raises Exception when no home directory can be found.
std::string SystemDirectoryStandIn();

// Where SystemDirectoryStandIn lies, found without creating anything: a program that only reads
// leaves the user's directories as it found them. None when it cannot be worked out (no home
// directory). The directory itself may not exist.
std::optional<std::string> SystemDirectoryStandInPath();

// The directory the system kept its files in before the stand-in, where an earlier installation
// may have left them: on Windows the Windows directory, which a standard user can read but not
// write. None where there was no such directory.
std::optional<std::string> FormerSystemDirectory();

}  // namespace platform
