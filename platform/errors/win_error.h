#pragma once

#include <cstdint>

namespace platform {

// Error codes as the system's own API reports them (GetLastError). 0 is success.
using WinError = uint32_t;

inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorFileNotFound = 2;  // no such port
inline constexpr WinError kErrorAccessDenied = 5;  // port held by another program, or no permission
inline constexpr WinError kErrorInvalidHandle = 6;  // the port is no longer usable
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorBadCommand = 22;  // the device does not recognise the command
inline constexpr WinError kErrorWriteFault = 29;
inline constexpr WinError kErrorReadFault = 30;
inline constexpr WinError kErrorGenFailure =
    31;  // a device attached to the system is not functioning
inline constexpr WinError kErrorSharingViolation = 32;  // another program holds the file
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorDevNotExist = 55;  // the device is no longer available
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorBadPathname = 161;
inline constexpr WinError kErrorNoSuchDevice = 433;  // a device that does not exist
inline constexpr WinError kErrorOperationAborted = 995;
inline constexpr WinError kErrorDeviceNotConnected = 1167;  // the device is gone
inline constexpr WinError kErrorTimeout = 1460;
inline constexpr WinError kErrorDeviceRemoved = 1617;  // the device has been removed

// The calling thread's last failure as a system error code: on Windows the code itself, as
// GetLastError gives it; on POSIX errno through WinErrorFromErrno.
WinError LastSystemError();

// The one place where an errno value becomes the code the system understands (POSIX backends).
WinError WinErrorFromErrno(int err);

// Whether a transfer or a purge on an open port that failed with this code says that the
// device behind the port has gone (a USB adapter pulled out): the port is then useless, and the
// handle on it should be let go at once.
bool IsDeviceGone(WinError error);

}  // namespace platform
