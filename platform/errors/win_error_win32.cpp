#include <windows.h>

#include "platform/errors/win_error.h"

namespace platform {

WinError LastSystemError() {
    return ::GetLastError();
}

bool IsDeviceGone(WinError error) {
    // What a transfer or a purge on the handle of a removed USB serial port fails with, as the
    // system translates the driver's status: 1167 (device not connected); 22 (bad command:
    // "invalid device state", the status drivers fail every request of a removed device with);
    // 5 (access denied: "delete pending", the device is being removed under the open handle);
    // 2 and 433 (no such device); 55 (device no longer available); 1617 (device removed). On a
    // handle that was opened none of these has another cause. A general failure (31), an I/O
    // error (1117) or an aborted transfer (995) can come from a port that is still there, and
    // keep it.
    switch (error) {
        case kErrorDeviceNotConnected:
        case kErrorBadCommand:
        case kErrorAccessDenied:
        case kErrorFileNotFound:
        case kErrorNoSuchDevice:
        case kErrorDevNotExist:
        case kErrorDeviceRemoved:
            return true;
        default:
            return false;
    }
}

}  // namespace platform
