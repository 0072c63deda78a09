#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/portmap/port_map.h"
#include "platform/registry/registry_source.h"

namespace platform {

// The ports of a registry's serial-port key, as a port map: the system's own list where the
// system keeps one (Windows). Each text value whose data is "COMn" is a port; the driver is the
// value name's last part without its number ("\Device\Silabser0" -> "Silabser"); the device
// node is what deviceFor says the system's COMn stands for, and only that names a port that the
// key does not list.
class PortMapFromRegistry : public PortMap {
  public:
    using DeviceFor = std::function<std::optional<std::string>(int comNumber)>;
    PortMapFromRegistry(RegistrySource& registry, DeviceFor deviceFor)
        : registry_(registry), deviceFor_(std::move(deviceFor)) {}

    std::vector<PortInfo> Scan() override;
    std::optional<std::string> DeviceNodeFor(int comNumber) override;

  private:
    RegistrySource& registry_;
    DeviceFor deviceFor_;
};

// "\Device\Silabser0" -> "Silabser", "\Device\Serial10" -> "Serial".
std::string DriverFromValueName(const std::string& valueName);

}  // namespace platform
