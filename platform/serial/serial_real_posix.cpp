#include <unistd.h>

#include <cerrno>

#include "platform/portmap/port_map.h"
#include "platform/serial/posix_serial.h"

namespace platform {

SerialBackend& RealSerialBackend() {
    static PosixSerialBackend backend(RealPortMap());
    return backend;
}

std::unique_ptr<SerialBackend> MakeRealSerialBackend(PortMap& map) {
    return std::make_unique<PosixSerialBackend>(map);
}

bool SerialPortsHaveDevicePaths() {
    return true;
}

OpenRefusal ExplainRefusedOpen(const std::optional<std::string>& deviceNode) {
    // The open is refused both when the node's permissions keep us out and when another program
    // holds its lock; only the first shows in the node's access check.
    if (deviceNode && ::access(deviceNode->c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return OpenRefusal::NoPermission;
    }
    return OpenRefusal::Busy;
}

std::string NoPermissionAdvice() {
    return "on Linux join the dialout group (sudo usermod -aG dialout $USER, then log in again) "
           "or install the package's device rule";
}

}  // namespace platform
