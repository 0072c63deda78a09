#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The name of a serial port, "COMn", and the path the system opens it by, "\\.\COMn": written
// in one place, and read here by the rule each reader needs.
namespace platform {

// What precedes the number in a port's name.
inline constexpr std::string_view kComPrefix = "COM";

// "COM7".
std::string ComName(int32_t number);
// "\\.\COM7".
std::string ComPath(int32_t number);

// n of a name written as ComName writes it: "COM" in capitals, then a number from 1 to INT32_MAX
// without a leading zero, and nothing more (a registry value's data, a port map entry's name).
std::optional<int32_t> ParseComName(std::string_view name);

// n of a path written as ComPath writes it; 0 for any other path.
int32_t ComNumberFromPath(std::string_view path);

// n of a port as a person types it: "7", "COM7" or "com7", leading zeros allowed; nothing for 0,
// a number above INT32_MAX or anything else.
std::optional<int32_t> ParseTypedComNumber(std::string_view text);

// The number the decimal digits at the start of text make, up to the first other byte: 0 when
// text does not start with a digit or the number passes INT32_MAX.
int32_t LeadingComNumber(std::string_view text);

}  // namespace platform
