#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// One serial port as the system's serial-port key lists it, with where it lives on this machine.
struct PortInfo {
    int comNumber = 0;       // n of "COMn"
    std::string valueName;   // the key's value name, "\Device\Serial0", "\Device\Silabser0" ...
    std::string data;        // the value's data, "COMn"
    std::string deviceNode;  // "/dev/ttyUSB0", "/dev/pts/3" ...
    std::string driver;  // driver name as reported in valueName: "Serial", "Silabser", "USBSER" ...
    bool fromUserMap = false;  // registered in the user port map rather than found in sysfs
};

// The serial ports of the machine: the counterpart of the system's serial-port key and of its
// COM namespace.
class PortMap {
  public:
    virtual ~PortMap() = default;
    // Every port present now, in ascending COM number order.
    virtual std::vector<PortInfo> Scan() = 0;
    // The device node behind COMn, if there is such a port now: by default the one Scan() lists.
    virtual std::optional<std::string> DeviceNodeFor(int comNumber);
};

// The port map of this machine. On Windows it is the system's serial-port key (PortMapFromRegistry
// over the system's registry).
PortMap& RealPortMap();

}  // namespace platform
