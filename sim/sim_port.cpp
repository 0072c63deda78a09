/*
 * Simulates serial ports on a virtual clock. SimPort keeps one SimLine per COM number, each
 * holding a simulated device, and Open hands out a Port bound to that line, refusing a second
 * opener while the first holds it. Each Port call first checks the line's injected failures and
 * then acts on the line. Writes are logged in the transcript and fed byte by byte to the device,
 * whose replies queue in DeviceOutput for reads. Time passes only through the clock: with pacing
 * on, bytes cost line time at the line's rate, and a read that finds nothing waits out the read
 * timeout.
 */
#include "sim/sim_port.h"

#include <algorithm>
#include <utility>

#include "platform/portname/port_name.h"
#include "platform/serial/line_timing.h"

namespace sim {
namespace {

// A new line reports this rate until SetState changes it, so line time is charged at 1200 bit/s
// before the port is configured.
constexpr uint32_t kFreshPortRate = 1200;  // bit/s a port reports before anyone sets it
constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr uint64_t kMicrosPerMilli = 1000;

}  // namespace

// The open handle of one line; closing or destroying it frees the line for the next opener.
class SimPort::Port final : public platform::SerialPort {
  public:
    Port(SimPort& owner, SimLine& line) : owner_(owner), line_(line) {}
    // Destroying an open handle without Close still frees the line, so a later Open is not
    // refused.
    ~Port() override {
        if (open_) {
            line_.Open = false;
        }
    }

    platform::WinError GetState(platform::Dcb& out) override {
        if (auto error = Failure(SimCall::GetState)) {
            return error;
        }
        out = line_.State;
        return platform::kErrorSuccess;
    }
    platform::WinError SetState(const platform::Dcb& dcb) override {
        if (auto error = Failure(SimCall::SetState)) {
            return error;
        }
        line_.State = dcb;
        // StatesSet keeps every DCB in the order it was set, while State holds only the latest.
        line_.StatesSet.push_back(dcb);
        return platform::kErrorSuccess;
    }
    platform::WinError GetTimeouts(platform::CommTimeouts& out) override {
        if (auto error = Failure(SimCall::GetTimeouts)) {
            return error;
        }
        out = line_.Timeouts;
        return platform::kErrorSuccess;
    }
    platform::WinError SetTimeouts(const platform::CommTimeouts& timeouts) override {
        if (auto error = Failure(SimCall::SetTimeouts)) {
            return error;
        }
        line_.Timeouts = timeouts;
        return platform::kErrorSuccess;
    }
    platform::WinError Purge(uint32_t flags) override {
        if (auto error = Failure(SimCall::Purge)) {
            return error;
        }
        // Only the receive-clear flag empties pending device output; any other flag is only
        // counted.
        if (flags & platform::kPurgeRxClear) {
            line_.DeviceOutput.clear();
        }
        ++line_.PurgeCount;
        return platform::kErrorSuccess;
    }
    platform::WinError Write(const uint8_t* data, size_t count, size_t& written) override {
        written = 0;
        if (auto error = Failure(SimCall::Write)) {
            return error;
        }
        // Once the line has hung up, writes fail before anything is logged or any time is charged.
        if (line_.HungUp) {
            return platform::kErrorDeviceNotConnected;
        }
        // The whole write is logged as one entry stamped before its line time is charged; reads
        // log one entry per byte.
        line_.Transcript.push_back({owner_.clock_.GetTickCount(), Direction::PcToDevice,
                                    std::vector<uint8_t>(data, data + count)});
        owner_.ChargeLineTime(line_, count);
        for (size_t i = 0; i < count; ++i) {
            // The device receives one byte at a time, and its replies are appended in order, so
            // the reply to an earlier byte can be read before the later bytes are answered.
            const std::vector<uint8_t> reply = line_.Device.Receive(data[i]);
            line_.DeviceOutput.insert(line_.DeviceOutput.end(), reply.begin(), reply.end());
        }
        // A hang-up is noticed only after the whole write, so this write still succeeds and the
        // next call fails.
        if (line_.Device.HungUp()) {
            line_.HungUp = true;
        }
        written = count;
        return platform::kErrorSuccess;
    }
    platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
        received = 0;
        if (auto error = Failure(SimCall::Read)) {
            return error;
        }
        if (line_.HungUp) {
            return platform::kErrorDeviceNotConnected;
        }
        // Nothing pending returns success with no bytes but advances the clock by the total read
        // timeout: multiplier 10, count 4 and constant 100 give 140 ms.
        if (line_.DeviceOutput.empty()) {
            const platform::CommTimeouts& t = line_.Timeouts;
            owner_.clock_.Advance(t.ReadTotalTimeoutMultiplier * static_cast<uint32_t>(count) +
                                  t.ReadTotalTimeoutConstant);
            return platform::kErrorSuccess;
        }
        // Reads can be short: asking for 8 with 3 pending returns 3.
        received = std::min(count, line_.DeviceOutput.size());
        owner_.ChargeLineTime(line_, received);
        for (size_t i = 0; i < received; ++i) {
            buffer[i] = line_.DeviceOutput.front();
            line_.DeviceOutput.pop_front();
            line_.Transcript.push_back(
                {owner_.clock_.GetTickCount(), Direction::DeviceToPc, {buffer[i]}});
        }
        return platform::kErrorSuccess;
    }
    platform::WinError Close() override {
        if (auto error = Failure(SimCall::Close)) {
            return error;
        }
        if (open_) {
            open_ = false;
            line_.Open = false;
        }
        return platform::kErrorSuccess;
    }

  private:
    // A closed handle fails every call with an invalid handle, before any injected failure is
    // checked.
    platform::WinError Failure(SimCall call) const {
        if (!open_) {
            return platform::kErrorInvalidHandle;
        }
        const auto found = line_.Failures.find(call);
        // A failure entered for a call makes every such call fail for as long as it stays in the
        // map.
        return found == line_.Failures.end() ? platform::kErrorSuccess : found->second;
    }

    SimPort& owner_;
    SimLine& line_;
    bool open_ = true;
};

SimPort::SimPort(platform::VirtualClock& clock) : clock_(clock) {}

SimPort::~SimPort() = default;

SimLine& SimPort::AddDevice(int comNumber, TalvinoDevice device) {
    auto line = std::make_unique<SimLine>(std::move(device));
    // A new line starts at the fresh-port rate.
    line->State.BaudRate = kFreshPortRate;
    SimLine& result = *line;
    lines_[comNumber] = std::move(line);
    return result;
}

// at throws std::out_of_range for a number with no line.
SimLine& SimPort::Line(int comNumber) {
    return *lines_.at(comNumber);
}

void SimPort::InjectDeviceOutput(int comNumber, const std::vector<uint8_t>& bytes) {
    SimLine& line = Line(comNumber);
    line.DeviceOutput.insert(line.DeviceOutput.end(), bytes.begin(), bytes.end());
}

void SimPort::HangUp(int comNumber) {
    Line(comNumber).HungUp = true;
}

// Checks run in order: an unknown number gives file not found, then the line's injected open
// error, then access denied while the line is held.
platform::OpenResult SimPort::Open(const std::string& path) {
    const auto found = lines_.find(platform::ComNumberFromPath(path));
    if (found == lines_.end()) {
        return {nullptr, platform::kErrorFileNotFound};
    }
    SimLine& line = *found->second;
    if (line.OpenError != platform::kErrorSuccess) {
        return {nullptr, line.OpenError};
    }
    if (line.Open) {
        return {nullptr, platform::kErrorAccessDenied};
    }
    line.Open = true;
    // OpenCount counts only successful opens.
    ++line.OpenCount;
    return {std::make_unique<Port>(*this, line), platform::kErrorSuccess};
}

void SimPort::ChargeLineTime(const SimLine& line, size_t bytes) {
    // With pacing off or a rate of zero no time is charged, which also keeps the division below
    // from dividing by zero.
    if (!pacing_ || line.State.BaudRate == 0) {
        return;
    }
    // Time builds up in microseconds across all lines; whole milliseconds go to the clock and the
    // rest carries over, so 2500 µs moves the clock 2 ms and keeps 500 µs for the next charge.
    lineTimeMicros_ += bytes * platform::kBitsPerByte * kMicrosPerSecond / line.State.BaudRate;
    clock_.Advance(static_cast<uint32_t>(lineTimeMicros_ / kMicrosPerMilli));
    lineTimeMicros_ %= kMicrosPerMilli;
}

}  // namespace sim
