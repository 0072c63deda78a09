/*
 * Opens the path, checks through the open descriptor that it is a regular file, and reads one byte
 * past the limit to tell an oversized file apart.
 */
#include "platform/util/small_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/util/fd_posix.h"

namespace platform {

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, bool followLink) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat check then refuses.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(path.c_str(), flags));
    if (fd.Get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // One byte more than allowed shows a file that is too long.
    std::string text(kMaxSmallFile + 1, '\0');
    const ssize_t count = ReadFull(fd.Get(), text.data(), text.size());
    // A file of 4097 bytes or more reads 4097 and is refused; 4096 bytes pass.
    if (count < 0 || static_cast<size_t>(count) > kMaxSmallFile) {
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(count));
    return text;
}

}  // namespace platform
