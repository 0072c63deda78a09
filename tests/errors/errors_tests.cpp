#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors/win_error.h"

namespace {

// Each errno a serial port or a file can give, and the code callers act on: the reading tells
// a busy or forbidden port (5) from a missing one (2) and from a device that went away (1167).
TEST(WinErrorFromErrno, EachCauseGivesTheCodeItsCallersActOn) {
    using namespace platform;
    const struct {
        const char* Cause;
        int Errno;
        WinError Code;
    } cases[] = {
        {"success", 0, kErrorSuccess},
        {"no such node", ENOENT, kErrorFileNotFound},
        {"no device behind the node", ENXIO, kErrorFileNotFound},
        {"no such device", ENODEV, kErrorFileNotFound},
        {"no permission", EACCES, kErrorAccessDenied},
        {"not permitted", EPERM, kErrorAccessDenied},
        {"exclusive mode held", EBUSY, kErrorAccessDenied},
        {"lock held", EWOULDBLOCK, kErrorAccessDenied},
        {"closed descriptor", EBADF, kErrorInvalidHandle},
        {"out of memory", ENOMEM, kErrorNotEnoughMemory},
        {"setting refused", EINVAL, kErrorInvalidParameter},
        {"not a terminal", ENOTTY, kErrorInvalidParameter},
        {"path too long", ENAMETOOLONG, kErrorBadPathname},
        {"path through a file", ENOTDIR, kErrorBadPathname},
        {"link loop", ELOOP, kErrorBadPathname},
        {"adapter unplugged", EIO, kErrorDeviceNotConnected},
        {"line closed", EPIPE, kErrorDeviceNotConnected},
        {"transport shut down", ESHUTDOWN, kErrorDeviceNotConnected},
        {"timed out", ETIMEDOUT, kErrorTimeout},
        {"interrupted", EINTR, kErrorOperationAborted},
        {"not supported", EOPNOTSUPP, kErrorNotSupported},
        {"anything else", EXDEV, kErrorGenFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinErrorFromErrno(c.Errno), c.Code) << c.Cause;
    }
}

// A transfer or a purge that failed with one of these on an open port: the link lets the port go
// only when the device behind it has gone, never for a port that is still there.
TEST(IsDeviceGone, OnlyAVanishedTtysErrorsSayTheDeviceHasGone) {
    using namespace platform;
    const struct {
        const char* Cause;
        int Errno;
        bool Gone;
    } cases[] = {
        {"hung up, or written after the hang-up", EIO, true},
        {"line closed", EPIPE, true},
        {"transport shut down", ESHUTDOWN, true},
        {"driver write before the hang-up", ENODEV, true},
        {"no device behind the node", ENXIO, true},
        {"setting refused", EINVAL, false},
        {"interrupted", EINTR, false},
        {"timed out", ETIMEDOUT, false},
        {"closed descriptor", EBADF, false},
        {"lock held", EWOULDBLOCK, false},
        {"anything else", EXDEV, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDeviceGone(WinErrorFromErrno(c.Errno)), c.Gone) << c.Cause;
    }
    EXPECT_FALSE(IsDeviceGone(kErrorSuccess));
}

}  // namespace
