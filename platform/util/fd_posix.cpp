/*
 * Hides signals and short transfers from callers: reads restart after EINTR, and ReadFull and
 * WriteFull loop until the whole count has moved or the stream stops. UniqueFd closes whatever it
 * held before taking a new descriptor.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/util/fd_posix.h"

namespace platform {

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

ssize_t ReadRetrying(int fd, void* buffer, size_t count) {
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ReadFull(int fd, void* buffer, size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const ssize_t got = ReadRetrying(fd, bytes + total, count - total);
        if (got < 0) {
            return -1;
        }
        // The end came before count bytes, so the short total is returned rather than an error.
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

size_t WriteFull(int fd, const void* data, size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    size_t total = 0;
    while (total < count) {
        const ssize_t put = ::write(fd, bytes + total, count - total);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A failed write, or one that took nothing, ends the loop instead of spinning, and the
        // caller sees a total below count.
        if (put <= 0) {
            break;
        }
        total += static_cast<size_t>(put);
    }
    return total;
}

}  // namespace platform
