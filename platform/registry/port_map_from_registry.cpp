/*
 * Reads the serial-port key through a RegistrySource and turns each text value whose data is a
 * strict "COMn" into a PortInfo. Values of other types and other data are skipped. The driver
 * comes from the value name and the device node from the injected deviceFor callback. The list is
 * ordered by COM number.
 */
#include "platform/registry/port_map_from_registry.h"

#include <algorithm>
#include <string_view>

#include "platform/portname/port_name.h"

namespace platform {

std::string DriverFromValueName(const std::string& valueName) {
    const size_t slash = valueName.find_last_of('\\');
    std::string name = slash == std::string::npos ? valueName : valueName.substr(slash + 1);
    // Strips trailing digits only: "Serial10" keeps "Serial", and a last part made only of digits
    // becomes empty.
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') {
        name.pop_back();
    }
    return name;
}

std::vector<PortInfo> PortMapFromRegistry::Scan() {
    std::vector<PortInfo> ports;
    const std::unique_ptr<RegistryKey> key =
        registry_.OpenKey(kHkeyLocalMachine, kSerialCommKeyPath, kKeyRead);
    if (!key) {
        return ports;
    }
    // Enumeration ends at the first index the key cannot name.
    for (uint32_t index = 0;; ++index) {
        const std::optional<std::string> name = key->EnumValueName(index);
        if (!name) {
            break;
        }
        const std::optional<RegValue> value = key->QueryValue(*name);
        if (!value || (value->type != kRegSz && value->type != kRegExpandSz)) {
            continue;
        }
        // Text data may end in NULs the registry kept.
        const std::string_view data(value->data);
        // The data is cut at its first NUL before the strict parse, so "COM3" followed by NULs is
        // port 3, while "COM03" is skipped.
        const std::optional<int32_t> com = ParseComName(data.substr(0, data.find('\0')));
        if (!com) {
            continue;
        }
        PortInfo port;
        port.comNumber = *com;
        port.valueName = *name;
        port.data = ComName(port.comNumber);
        port.driver = DriverFromValueName(*name);
        // A port with no known device gets an empty node.
        port.deviceNode = deviceFor_(port.comNumber).value_or("");
        ports.push_back(std::move(port));
    }
    // The sort is stable, so values giving the same COM number keep their enumeration order.
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return a.comNumber < b.comNumber;
    });
    return ports;
}

std::optional<std::string> PortMapFromRegistry::DeviceNodeFor(int comNumber) {
    return deviceFor_(comNumber);
}

}  // namespace platform
