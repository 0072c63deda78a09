#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/line_timing.h"
#include "sim/talvino_device.h"
#include "sim/talvino_sim/paced_server.h"

namespace sim {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

constexpr size_t kReadChunk = 256;    // bytes taken from the line per read()
constexpr uint8_t kNoiseByte = 0x5A;  // junk for --noise: not a byte the PC waits for
constexpr std::chrono::milliseconds kHangUpLinger{50};       // last bytes reach the client
constexpr std::chrono::milliseconds kHangUpLingerMax{1000};  // then at most this for it to read
constexpr std::chrono::milliseconds kHangUpPoll{1};          // how often it is looked at

// Serves the device model on the line, byte by byte, at the line rate when pacing is on: a
// byte from the PC reaches the device one byte time after the line was free for it, and a byte
// from the device reaches the PC one byte time after it started. The two directions run
// independently (full duplex).
class PacedServer {
  public:
    PacedServer(const SimOptions& options, Line& line, int signalFd)
        : options_(options),
          line_(line),
          signalFd_(signalFd),
          device_(options.Config, options.Faults),
          start_(SteadyClock::now()) {}

    // Leaves the --noise junk waiting for the PC; called before the ready line so that it is
    // there before any client can open the port.
    bool WriteNoise() {
        const SteadyClock::time_point now = SteadyClock::now();
        for (size_t i = 0; i < options_.Noise; ++i) {
            tx_.push_back({kNoiseByte, now});
        }
        return WriteDue(now);
    }

    // Serves until a stop signal, a hang-up of the device or a failure; false on a failure.
    bool Run() {
        for (;;) {
            const SteadyClock::time_point now = SteadyClock::now();
            DeliverDue(now);
            if (!WriteDue(now)) {
                return false;
            }
            if (hungUp_ && tx_.empty() && ReadyToHangUp(now)) {
                std::fprintf(stderr, "%s: hanging up after %zu bytes\n", kProgram,
                             device_.BytesSent());
                line_.Fd.Reset();
                return true;
            }
            ApplyPendingRate();

            std::array<pollfd, 2> fds{};
            fds[0] = {line_.Fd.Get(), static_cast<short>(POLLIN | (txBlocked_ ? POLLOUT : 0)), 0};
            fds[1] = {signalFd_, POLLIN, 0};
            timespec timeout{};
            const timespec* timeoutPtr = NextTimeout(timeout);
            if (::ppoll(fds.data(), fds.size(), timeoutPtr, nullptr) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                std::fprintf(stderr, "%s: %s\n", kProgram, ErrnoText("ppoll").c_str());
                return false;
            }
            if ((fds[1].revents & POLLIN) != 0 && !TakeSignals()) {
                return true;
            }
            if ((fds[0].revents & POLLOUT) != 0) {
                txBlocked_ = false;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadLine()) {
                return false;
            }
        }
    }

  private:
    // The signals the handler passed on, in turn: false for one that stops the simulator.
    bool TakeSignals() {
        unsigned char signal = 0;
        while (::read(signalFd_, &signal, 1) == 1) {
            if (signal == SIGUSR1) {
                SwitchOff();
            } else if (signal == SIGUSR2) {
                SwitchOn();
            } else {
                return false;
            }
        }
        return true;
    }

    // Whatever was on its way in either direction is lost with the power.
    void SwitchOff() {
        on_ = false;
        rx_.clear();
        tx_.clear();
        std::fprintf(stderr, "%s: switched off\n", kProgram);
    }

    // A device fresh from power-on: no connection, the initial line rate, and the identity the
    // --next-device file gives now (a file that cannot be used leaves the device off).
    void SwitchOn() {
        std::optional<SimOptions> next;
        if (!options_.NextDevicePath.empty()) {
            std::ifstream file(options_.NextDevicePath);
            const std::string text{std::istreambuf_iterator<char>(file), {}};
            std::string error;
            next = ParseNextDevice(text, error);
            if (!file || !next) {
                std::fprintf(stderr, "%s: %s: %s; the device stays off\n", kProgram,
                             options_.NextDevicePath.c_str(),
                             file ? error.c_str() : "cannot be read");
                return;
            }
        }
        const SimOptions& made = next ? *next : options_;
        const uint32_t rate = device_.LineRate();
        device_ = TalvinoDevice(made.Config, made.Faults);
        if (device_.LineRate() != rate) {
            pendingRate_ = device_.LineRate();
        }
        sentCount_ = 0;
        on_ = true;
        std::fprintf(stderr, "%s: switched on\n", kProgram);
    }

    struct Timed {
        uint8_t Byte;
        SteadyClock::time_point Due;  // when the byte has completely crossed the line
    };

    Nanos ByteTime(uint32_t rate) const {
        if (!options_.Pacing || rate == 0) {
            return Nanos::zero();
        }
        return Nanos(platform::kBitsPerByte * 1'000'000'000ULL / rate);
    }

    void Trace(const char* direction, uint8_t byte) const {
        if (!options_.Trace) {
            return;
        }
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start_)
                .count();
        std::fprintf(stderr, "%lld.%06lld %s %02X\n", static_cast<long long>(micros / 1'000'000),
                     static_cast<long long>(micros % 1'000'000), direction, byte);
    }

    bool ReadLine() {
        std::array<uint8_t, kReadChunk> buffer{};
        const ssize_t n = ::read(line_.Fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        if (n <= 0) {
            std::fprintf(stderr, "%s: the line has gone (%s)\n", kProgram,
                         n == 0 ? "end of file" : std::strerror(errno));
            return false;
        }
        if (!on_) {
            return true;  // nobody listens
        }
        const SteadyClock::time_point now = SteadyClock::now();
        const Nanos byteTime = ByteTime(device_.LineRate());
        for (ssize_t i = 0; i < n; ++i) {
            rxFree_ = std::max(rxFree_, now) + byteTime;
            rx_.push_back({buffer[static_cast<size_t>(i)], rxFree_});
        }
        return true;
    }

    void DeliverDue(SteadyClock::time_point now) {
        while (!rx_.empty() && rx_.front().Due <= now && !hungUp_) {
            const uint8_t byte = rx_.front().Byte;
            rx_.pop_front();
            Trace("PC>", byte);
            // The device answers a speed change at the rate it had when the request came.
            const uint32_t rate = device_.LineRate();
            const Nanos byteTime = ByteTime(rate);
            for (const uint8_t out : device_.Receive(byte)) {
                txFree_ = std::max(txFree_, now) + byteTime;
                if (options_.LateByte == sentCount_++) {
                    txFree_ += std::chrono::milliseconds(options_.LateMs);
                }
                tx_.push_back({out, txFree_});
            }
            if (device_.LineRate() != rate) {
                pendingRate_ = device_.LineRate();
            }
            hungUp_ = device_.HungUp();
        }
        if (hungUp_) {
            rx_.clear();
        }
    }

    bool WriteDue(SteadyClock::time_point now) {
        if (txBlocked_) {
            return true;
        }
        std::vector<uint8_t> due;
        for (const Timed& byte : tx_) {
            if (byte.Due > now) {
                break;
            }
            due.push_back(byte.Byte);
        }
        if (due.empty()) {
            return true;
        }
        const ssize_t n = ::write(line_.Fd.Get(), due.data(), due.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // The client is not reading and the line's buffer is full: wait for room.
                txBlocked_ = errno == EAGAIN;
                return true;
            }
            std::fprintf(stderr, "%s: %s\n", kProgram, ErrnoText("write").c_str());
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            Trace("<DEV", due[static_cast<size_t>(i)]);
            tx_.pop_front();
        }
        txBlocked_ = static_cast<size_t>(n) < due.size();
        return true;
    }

    // Closing the master discards what the client has not read yet, so the last bytes are
    // given a moment to reach the client and then until the client has taken them.
    bool ReadyToHangUp(SteadyClock::time_point now) {
        if (!hangUpAt_) {
            hangUpAt_ = now + kHangUpLinger;
        }
        if (now < *hangUpAt_) {
            return false;
        }
        if (now >= *hangUpAt_ + kHangUpLingerMax) {
            return true;
        }
        return ClientHasTakenAll(line_);
    }

    // A serial device follows a speed change once the device's answer has left at the old rate;
    // a pseudo-terminal has no rate of its own to change.
    void ApplyPendingRate() {
        if (!pendingRate_ || !tx_.empty()) {
            return;
        }
        if (!SetLineRate(line_, *pendingRate_)) {
            std::fprintf(stderr, "%s: cannot set %s to %u bit/s; it stays as it was\n", kProgram,
                         line_.DeviceNode.c_str(), *pendingRate_);
        }
        pendingRate_.reset();
    }

    // The time until the next byte is due, or none when nothing is scheduled.
    const timespec* NextTimeout(timespec& out) const {
        std::optional<SteadyClock::time_point> next;
        if (!rx_.empty() && !hungUp_) {
            next = rx_.front().Due;
        }
        if (!tx_.empty() && !txBlocked_) {
            next = next ? std::min(*next, tx_.front().Due) : tx_.front().Due;
        }
        if (hangUpAt_) {
            const auto retry = std::max(*hangUpAt_, SteadyClock::now() + kHangUpPoll);
            next = next ? std::min(*next, retry) : retry;
        }
        if (!next) {
            return nullptr;
        }
        const auto left =
            std::max(Nanos::zero(), std::chrono::duration_cast<Nanos>(*next - SteadyClock::now()));
        out.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
        out.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        return &out;
    }

    const SimOptions& options_;
    Line& line_;
    int signalFd_;
    TalvinoDevice device_;
    bool on_ = true;
    SteadyClock::time_point start_;
    std::deque<Timed> rx_;  // from the PC, not yet at the device
    std::deque<Timed> tx_;  // from the device, not yet at the PC
    SteadyClock::time_point rxFree_{};
    SteadyClock::time_point txFree_{};
    bool txBlocked_ = false;
    bool hungUp_ = false;
    std::optional<uint32_t> pendingRate_;
    size_t sentCount_ = 0;  // bytes the device has sent so far, for --late-byte
    std::optional<SteadyClock::time_point> hangUpAt_;  // not before then
};

}  // namespace

bool ServeDevice(const SimOptions& options, Line& line, int signalFd,
                 const std::function<void()>& announce) {
    PacedServer server(options, line, signalFd);
    if (!server.WriteNoise()) {
        return false;
    }
    announce();
    return server.Run();
}

}  // namespace sim
