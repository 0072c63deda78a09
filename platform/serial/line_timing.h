#pragma once

#include <cstdint>

namespace platform {

// Bits one byte takes on the line in the framing the device link uses, 8E1: start, 8 data,
// parity, stop. The simulator paces its line and the benchmarks compute their floors with it.
inline constexpr uint32_t kBitsPerByte = 11;

}  // namespace platform
