/*
 * Holds the arithmetic for the benchmark floors and a byte-counting serial backend.
 * CountingSerialBackend wraps each port it opens in a CountingPort, which forwards every call and
 * adds the bytes it moved to the backend's public counters. Callers reset those counters before
 * each reading.
 */
#include "bench/link/bench_support.h"

#include <algorithm>
#include <utility>

#include "platform/serial/line_timing.h"

namespace bench {

namespace {

class CountingPort : public platform::ForwardingSerialPort {
  public:
    CountingPort(std::unique_ptr<platform::SerialPort> inner, CountingSerialBackend& counts)
        : ForwardingSerialPort(std::move(inner)), counts_(counts) {}

    // Adds whatever count the inner port reports, even when it also returns an error.
    platform::WinError Write(const uint8_t* data, size_t count, size_t& written) override {
        const platform::WinError error = ForwardingSerialPort::Write(data, count, written);
        counts_.Written += written;
        return error;
    }
    platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        const platform::WinError error = ForwardingSerialPort::Read(buffer, count, received);
        counts_.Received += received;
        return error;
    }

  private:
    CountingSerialBackend& counts_;
};

}  // namespace

// Milliseconds = bytes × bits per byte × 1000 / 9600.
double LineMs(size_t bytes) {
    return static_cast<double>(bytes) * platform::kBitsPerByte * 1000.0 / kLineRate;
}

double ReadingFloorMs(size_t bytes) {
    return kFirstTickMs + kPurgePauseMs + kEndPauseMs + kLaterTicksMs + LineMs(bytes);
}

// Takes a copy, so the caller's order is kept. For example, {3, 1, 2} gives 2 and {4, 1, 3, 2}
// gives 2.5. Callers pass at least one value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::unique_ptr<platform::SerialPort> CountingSerialBackend::Wrap(
    std::unique_ptr<platform::SerialPort> port) {
    return std::make_unique<CountingPort>(std::move(port), *this);
}

}  // namespace bench
