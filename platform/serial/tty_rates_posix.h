#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace platform {

// The tty's own constant (B<rate>) for a rate in bit/s, or nothing when the rate has none and
// must be set as an arbitrary one.
std::optional<speed_t> TtyRateConstant(uint32_t bitsPerSecond);

}  // namespace platform
