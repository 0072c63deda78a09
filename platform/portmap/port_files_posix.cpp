/*
 * Holds the small-file reader and the strict decimal parser that the hardware and user-map scans
 * share, plus the "COMn" value data.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/portmap/PortMapParts_posix.h"
#include "platform/util/Fd_posix.h"

namespace fs = std::filesystem;

namespace platform::detail {

std::optional<std::string> ReadSmallFile(const fs::path& path, bool followLink) {
    // Without followLink, O_NOFOLLOW makes a symbolic link fail the open instead of being read
    // through.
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
    // More than kMaxSmallFile bytes read means the file has at least one extra byte, so the whole
    // file is refused.
    if (count < 0 || static_cast<size_t>(count) > kMaxSmallFile) {
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(count));
    return text;
}

std::optional<long long> ParseDecimal(std::string_view text, long long limit) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checking after each digit stops before overflow: with limit 99, "100" fails at 100.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

std::string ComData(int com) {
    return "COM" + std::to_string(com);
}

}  // namespace platform::detail
