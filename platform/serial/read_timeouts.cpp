/*
 * Turns the read time-outs into the ReadWait of one read, testing the two special patterns before
 * the general formula.
 */
#include "platform/serial/read_timeouts.h"

namespace platform {

namespace {

// A time-out field with every bit set: the system's "return at once" marker (ms).
constexpr uint32_t kMaxDword = 0xFFFFFFFF;

}  // namespace

ReadWait ReadWaitFor(const CommTimeouts& timeouts, size_t count) {
    const uint32_t interval = timeouts.ReadIntervalTimeout;
    const uint32_t multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const uint32_t constant = timeouts.ReadTotalTimeoutConstant;
    ReadWait wait;
    if (interval == kMaxDword && multiplier == 0 && constant == 0) {
        wait.ReturnAtOnce = true;
        wait.TotalMs = 0;
        return wait;
    }
    if (interval == kMaxDword && multiplier == kMaxDword && constant != 0 &&
        constant != kMaxDword) {
        wait.FirstByteOnly = true;
        wait.TotalMs = constant;
        return wait;
    }
    // Multiplier 10, count 5 and constant 100 give 150 ms; the product is taken in 64 bits, so it
    // cannot wrap.
    if (const uint64_t totalMs = uint64_t{multiplier} * count + constant; totalMs != 0) {
        wait.TotalMs = totalMs;
    }
    wait.IntervalMs = interval;
    return wait;
}

}  // namespace platform
