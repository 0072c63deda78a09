/*
 * Finds the node for a COM number by searching a fresh Scan(); nothing if no port matches.
 */
#include "platform/portmap/port_map.h"

namespace platform {

std::optional<std::string> PortMap::DeviceNodeFor(int comNumber) {
    for (const PortInfo& port : Scan()) {
        if (port.comNumber == comNumber) {
            return port.deviceNode;
        }
    }
    return std::nullopt;
}

}  // namespace platform
