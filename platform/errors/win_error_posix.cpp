#include <cerrno>

#include "platform/errors/win_error.h"

namespace platform {

WinError LastSystemError() {
    return WinErrorFromErrno(errno);
}

WinError WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EINVAL:
        case ENOTTY:
            return kErrorInvalidParameter;
        case ENAMETOOLONG:
        case ENOTDIR:
        case ELOOP:
            return kErrorBadPathname;
        case EIO:
        case EPIPE:
        case ESHUTDOWN:
            return kErrorDeviceNotConnected;
        case ETIMEDOUT:
            return kErrorTimeout;
        case EINTR:
            return kErrorOperationAborted;
        case EOPNOTSUPP:
            return kErrorNotSupported;
        default:
            return kErrorGenFailure;
    }
}

bool IsDeviceGone(WinError error) {
    // A tty whose device vanished is hung up: reads see the hang-up, writes and ioctls fail with
    // EIO, which all come here as kErrorDeviceNotConnected. In the moment between the removal and
    // the hang-up a USB serial driver's write can fail with ENODEV, which comes as
    // kErrorFileNotFound; on a port that is open nothing else gives that code.
    return error == kErrorDeviceNotConnected || error == kErrorFileNotFound;
}

}  // namespace platform
