#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/serial/serial_port.h"

namespace platform {

// How long one read may wait, by the system's rules for the read time-outs.
struct ReadWait {
    // Interval all ones, multiplier and constant 0: hand over what is there, never wait.
    bool ReturnAtOnce = false;
    // Interval and multiplier all ones, a constant between: wait up to TotalMs for a first
    // byte, then hand over what is there.
    bool FirstByteOnly = false;
    // The whole read's limit (multiplier x count + constant); none when both are 0, which is
    // no limit at all.
    std::optional<uint64_t> TotalMs;
    // The longest gap allowed after a byte has come; 0: no such limit.
    uint32_t IntervalMs = 0;

    bool operator==(const ReadWait&) const = default;
};

// The wait of a read of count bytes under the given time-outs. Pure, so that a backend that
// must do the waiting itself follows the rules exactly.
ReadWait ReadWaitFor(const CommTimeouts& timeouts, size_t count);

}  // namespace platform
