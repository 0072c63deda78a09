#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Largest file ReadSmallFile reads, in bytes: a sysfs or /proc attribute, a port map entry.
inline constexpr size_t kMaxSmallFile = 4096;

// A small regular file read whole: nothing when it cannot be opened, is no regular file or
// holds more than kMaxSmallFile bytes. Never blocks on a FIFO or a device planted in its place;
// followLink false refuses a symbolic link.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, bool followLink);

}  // namespace platform
