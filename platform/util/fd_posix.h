#pragma once

#include <sys/types.h>

#include <cstddef>
#include <utility>

namespace platform {

// The one owner of a POSIX file descriptor: closes it when destroyed or reset. Release() hands
// the descriptor over without closing it (for a close whose result matters to the caller).
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and takes fd instead.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// One read(), started again when a signal interrupts it: the bytes read, 0 at the end, or -1
// with errno set.
ssize_t ReadRetrying(int fd, void* buffer, size_t count);

// Reads until count bytes have come or the end is reached, across signals and short reads: the
// bytes read, or -1 with errno set when a read fails.
ssize_t ReadFull(int fd, void* buffer, size_t count);

// Writes until all count bytes have gone, across signals and short writes: the bytes written,
// fewer when a write fails (errno set) or takes nothing.
size_t WriteFull(int fd, const void* data, size_t count);

}  // namespace platform
