#pragma once

// What the hardware ports and the user port map share on Linux, and the two scans the port map
// combines. Internal to the port map.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portmap/posix_port_map.h"

namespace platform::detail {

// Driver name of an ordinary port as the system's serial-port key reports it.
inline constexpr const char* kUartDriverName = "Serial";
// What every value name of the serial-port key starts with.
inline constexpr const char* kValueNamePrefix = "\\Device\\";

// A byte a driver name may hold in a value name: letters, digits, '_' and '-'.
constexpr bool IsDriverNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The hardware ports: every tty in <sysfsRoot>/class/tty with a device behind it, numbered and
// named by its kernel name and driver, reported with the node <devRoot>/<kernel name>. A port
// already in ports keeps its place.
void ScanHardware(const std::filesystem::path& sysfsRoot, const std::filesystem::path& devRoot,
                  std::map<int, PortInfo>& ports);

// The user port map: every valid, live entry of mapDir, which replaces a hardware port of the
// same number. Stale entries are removed; cache keeps the entries read, by file name.
void ScanUserMap(const std::filesystem::path& mapDir, std::map<int, PortInfo>& ports,
                 std::map<std::string, PosixPortMap::CachedEntry>& cache);

}  // namespace platform::detail
