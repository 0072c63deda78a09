/*
 * Builds the program's port list from the serial-port key. Scan opens that key for reading under
 * the local machine root and walks its values by index until enumeration ends. It keeps only the
 * text values whose data is "COM" and a nonzero number, and returns them ordered by that number.
 * Each port keeps its value name and has its data rewritten as "COM" plus the parsed number, so
 * leading zeros and trailing NULs go. It also gets a driver name taken from the value name, and
 * the node deviceFor_ gives, or empty text.
 */
#include <algorithm>

#include "platform/registry/PortMapRegistry.h"
#include "platform/registry/RegistryPortMap.h"

namespace platform {
namespace {

constexpr const char* kComPrefix = "COM";  // the data of a port's value: "COM" and its number
constexpr size_t kMaxComDigits = 9;        // keeps a COM number within an int

// "COM7" -> 7; 0 for anything else.
int ComNumberOf(const std::string& data) {
    const std::string prefix = kComPrefix;
    // Text data may end in NULs the registry kept.
    const std::string text = data.substr(0, data.find('\0'));
    // At least one and at most nine characters must follow the prefix, all digits: "COM" and
    // "COMX1" give 0, "COM012" gives 12, and "COM0" also gives 0, which Scan treats as no port.
    if (text.size() <= prefix.size() || text.size() > prefix.size() + kMaxComDigits ||
        text.compare(0, prefix.size(), prefix) != 0 ||
        text.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
        return 0;
    }
    return std::stoi(text.substr(prefix.size()));
}

}  // namespace

std::string DriverFromValueName(const std::string& valueName) {
    const size_t slash = valueName.find_last_of('\\');
    std::string name = slash == std::string::npos ? valueName : valueName.substr(slash + 1);
    // Only trailing digits go: "\Device\Silabser0" gives "Silabser", and a name of digits only
    // gives empty text.
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') {
        name.pop_back();
    }
    return name;
}

std::vector<PortInfo> RegistryPortMap::Scan() {
    std::vector<PortInfo> ports;
    const std::unique_ptr<RegistryKey> key =
        registry_.OpenKey(kHkeyLocalMachine, kSerialCommKeyPath, kKeyRead);
    if (!key) {
        return ports;
    }
    for (uint32_t index = 0;; ++index) {
        const std::optional<std::string> name = key->EnumValueName(index);
        if (!name) {
            break;
        }
        const std::optional<RegValue> value = key->QueryValue(*name);
        // A value gone since it was enumerated, or of a type other than text, is skipped rather
        // than failing the scan.
        if (!value || (value->type != kRegSz && value->type != kRegExpandSz)) {
            continue;
        }
        PortInfo port;
        port.comNumber = ComNumberOf(value->data);
        if (port.comNumber == 0) {
            continue;
        }
        port.valueName = *name;
        port.data = kComPrefix + std::to_string(port.comNumber);
        port.driver = DriverFromValueName(*name);
        port.deviceNode = deviceFor_(port.comNumber).value_or("");
        ports.push_back(std::move(port));
    }
    // Ports sharing a number keep their enumeration order.
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return a.comNumber < b.comNumber;
    });
    return ports;
}

std::optional<std::string> RegistryPortMap::DeviceNodeFor(int comNumber) {
    return deviceFor_(comNumber);
}

}  // namespace platform
