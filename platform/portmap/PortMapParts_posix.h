#pragma once

// What the hardware ports and the user port map share on Linux, and the two scans the port map
// combines. Internal to the port map.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portmap/PosixPortMap.h"
#include "platform/util/Ascii.h"

namespace platform::detail {

// Largest sysfs attribute or map entry we read, in bytes; anything longer is not ours.
inline constexpr size_t kMaxSmallFile = 4096;
// Driver name of an ordinary port as the system's serial-port key reports it.
inline constexpr const char* kUartDriverName = "Serial";
// What every value name of the serial-port key starts with.
inline constexpr const char* kValueNamePrefix = "\\Device\\";

// Reads a small regular file whole. Never blocks on a FIFO or device planted in a map
// directory, and never follows more than kMaxSmallFile bytes.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, bool followLink);

// A sysfs attribute or a map entry's key or value without the blanks and line ends around it.
inline std::string_view TrimLine(std::string_view text) {
    return TrimAscii(text, IsLineSpace);
}

// A plain decimal number without sign or leading zeros, up to `limit`.
std::optional<long long> ParseDecimal(std::string_view text, long long limit);

// The data of the key's value for COMn: "COMn".
std::string ComData(int com);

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
