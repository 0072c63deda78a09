#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/read/talvino_read.h"
#include "platform/clock/clock.h"
#include "platform/portmap/posix_port_map.h"
#include "platform/serial/posix_serial.h"
#include "sim/sim_port.h"
#include "sim/talvino_sim/sim_process.h"
#include "tests/support/expected_reading.h"
#include "tests/support/port_decorator.h"
#include "tests/support/sim_port_map.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kCom = 2;                    // the simulated device's port
constexpr uint32_t kReadTimeoutMs = 1100;  // what a one-byte read waits at most
constexpr const char* kTimeout = "3";      // talvino-read --timeout, seconds

// The bytes a sound device sends in one reading, by the step they belong to (from 0): the
// accept; the type code, serial number, circuit and software version, two characters a byte;
// the speed change's Ack and the byte after it, and the answer to the end of the connection.
enum class Step { Connect, Type, Serial, Circuit, Software, End };
constexpr size_t kReadingDeviceBytes = 1 + 6 + 8 + 2 + 4 + 3;

Step StepOfByte(size_t index) {
    if (index < 1) {
        return Step::Connect;
    }
    if (index < 7) {
        return Step::Type;
    }
    if (index < 15) {
        return Step::Serial;
    }
    if (index < 17) {
        return Step::Circuit;
    }
    if (index < 21) {
        return Step::Software;
    }
    return Step::End;
}

const std::vector<std::string> kReadingLines = test_support::CompleteReadingLines(
    test_support::ReadingLanguage::French, "0012345678", 3, "1.2");

// What a reading must end with when the device's byte `index` is the first one that does not
// come: no answer before the connection, a transfer error with the lines of the steps that went
// through and no value of the failed one, and a reading that went through when only the end of
// the connection was left unanswered (its answer is not looked at).
struct Expected {
    int Status = kExitRead;
    std::vector<std::string> Lines;
    uint32_t BoundMs = 0;  // the reading ends within this
};

// Bounds: a sound paced reading takes about 1.6 s (the purge and end pauses and the line time);
// a fault adds its silent reads, the end of the connection with a silent device and at most one
// more connection attempt (2.4 s). No answer: the last attempt starts before the time-out.
constexpr uint32_t kReadBoundMs = 1700 + 2 * kReadTimeoutMs + 2400;
constexpr uint32_t kTransferErrorBoundMs = 1700 + 3 * kReadTimeoutMs + 500;
constexpr uint32_t kNoAnswerBoundMs = 3000 + 2100 + 300;

Expected FirstMissing(size_t index) {
    const auto linesBefore = [](size_t count) {
        std::vector<std::string> lines(kReadingLines.begin(), kReadingLines.begin() + count);
        lines.push_back(" ");
        lines.push_back("Erreur de transmission");
        return lines;
    };
    switch (StepOfByte(index)) {
        case Step::Connect:
            return {kExitNoAnswer, {}, kNoAnswerBoundMs};
        case Step::Type:
            return {kExitTransferError, linesBefore(3), kTransferErrorBoundMs};
        case Step::Serial:
            return {kExitTransferError, linesBefore(5), kTransferErrorBoundMs};
        case Step::Circuit:
            return {kExitTransferError, linesBefore(6), kTransferErrorBoundMs};
        case Step::Software:
            return {kExitTransferError, linesBefore(7), kTransferErrorBoundMs};
        case Step::End:
            break;
    }
    return {kExitRead, kReadingLines, kReadBoundMs};
}

using test_support::Lines;

class OnePortMap : public platform::PortMap {
  public:
    std::vector<platform::PortInfo> Scan() override {
        platform::PortInfo port;
        port.comNumber = kCom;
        port.valueName = "\\Device\\Serial1";
        port.data = "COM2";
        port.deviceNode = "/dev/simulated";
        port.driver = "Serial";
        return {port};
    }
};

// Holds back the device's byte `late` (from 0) by delayMs on the virtual clock: a read that
// waits for it gets it after that delay when the delay is within the read time-out; otherwise
// the read comes back empty at the time-out and the byte waits for the next read (a purge
// after it arrived drops it).
class LateByteBackend : public test_support::DecoratingBackend<LateByteBackend> {
  public:
    LateByteBackend(platform::SerialBackend& inner, platform::VirtualClock& clock,
                    std::optional<size_t> late, uint32_t delayMs)
        : DecoratingBackend(inner), clock_(clock), late_(late), delayMs_(delayMs) {}

    class Port : public test_support::DecoratedPort<LateByteBackend> {
      public:
        using DecoratedPort::DecoratedPort;
        platform::WinError Purge(uint32_t flags) override {
            if ((flags & platform::kPurgeRxClear) != 0 && owner_.held_ &&
                owner_.clock_.GetTickCount() >= owner_.arrival_) {
                owner_.held_.reset();
            }
            return ForwardingSerialPort::Purge(flags);
        }
        platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
            received = 0;
            if (owner_.held_) {
                DeliverHeld(buffer, received);
                return platform::kErrorSuccess;
            }
            const platform::WinError error = ForwardingSerialPort::Read(buffer, count, received);
            if (error != platform::kErrorSuccess || received == 0) {
                return error;
            }
            if (owner_.late_ != owner_.sent_++) {
                return error;
            }
            owner_.held_ = buffer[0];
            owner_.arrival_ = owner_.clock_.GetTickCount() + owner_.delayMs_;
            received = 0;
            DeliverHeld(buffer, received);
            return platform::kErrorSuccess;
        }

      private:
        void DeliverHeld(uint8_t* buffer, size_t& received) {
            platform::VirtualClock& clock = owner_.clock_;
            const uint32_t wait = owner_.arrival_ - std::min(owner_.arrival_, clock.GetTickCount());
            if (wait > kReadTimeoutMs) {
                clock.Advance(kReadTimeoutMs);
                return;
            }
            clock.Advance(wait);
            buffer[0] = *owner_.held_;
            owner_.held_.reset();
            received = 1;
        }
    };

  private:
    platform::VirtualClock& clock_;
    std::optional<size_t> late_;
    uint32_t delayMs_;
    size_t sent_ = 0;              // device bytes that came through so far
    std::optional<uint8_t> held_;  // the late byte, until it is read
    uint32_t arrival_ = 0;         // when it reaches the PC, virtual ms
};

// Replaces the device's byte `index` (from 0) by `replacement` as it reaches the PC: a device
// that garbles one character of its answers.
class GarbledByteBackend : public test_support::DecoratingBackend<GarbledByteBackend> {
  public:
    GarbledByteBackend(platform::SerialBackend& inner, size_t index, uint8_t replacement)
        : DecoratingBackend(inner), index_(index), replacement_(replacement) {}

    class Port : public test_support::DecoratedPort<GarbledByteBackend> {
      public:
        using DecoratedPort::DecoratedPort;
        platform::WinError Read(uint8_t* buffer, size_t count, size_t& received) override {
            const platform::WinError error = ForwardingSerialPort::Read(buffer, count, received);
            for (size_t i = 0; i < received; ++i, ++owner_.sent_) {
                if (owner_.sent_ == owner_.index_) {
                    buffer[i] = owner_.replacement_;
                }
            }
            return error;
        }
    };

  private:
    size_t index_;
    uint8_t replacement_;
    size_t sent_ = 0;  // device bytes that came through so far
};

// The backend talvino-read is handed, over one the test owns.
class Borrowed : public platform::SerialBackend {
  public:
    explicit Borrowed(platform::SerialBackend& inner) : inner_(inner) {}
    platform::OpenResult Open(const std::string& path) override { return inner_.Open(path); }

  private:
    platform::SerialBackend& inner_;
};

struct Reading {
    int Status = -1;
    std::vector<std::string> Lines;
    uint32_t ElapsedMs = 0;
};

// talvino-read --port 2 through `backend`, over the simulated port, on its virtual clock.
Reading ReadThrough(platform::VirtualClock& clock, platform::SerialBackend& backend) {
    OnePortMap map;
    std::ostringstream out;
    std::ostringstream err;
    ReadEnvironment env{out,
                        err,
                        map,
                        clock,
                        [&backend](platform::PortMap&) -> std::unique_ptr<platform::SerialBackend> {
                            return std::make_unique<Borrowed>(backend);
                        },
                        ""};
    const uint32_t start = clock.GetTickCount();
    Reading run;
    run.Status = RunTalvinoRead({"--port", "2", "--lang", "fr", "--timeout", kTimeout}, env);
    run.ElapsedMs = clock.GetTickCount() - start;
    run.Lines = Lines(out.str());
    return run;
}

// talvino-read --port 2 on the simulated port with pacing, on a virtual clock.
Reading ReadOnSimPort(const sim::TalvinoFaults& faults, std::optional<size_t> late = std::nullopt,
                      uint32_t lateMs = 0) {
    platform::VirtualClock clock(1000);
    sim::SimPort port(clock);
    port.SetPacing(true);
    port.AddDevice(kCom, sim::TalvinoDevice({}, faults));
    LateByteBackend backend(port, clock, late, lateMs);
    return ReadThrough(clock, backend);
}

void ExpectRow(const Reading& run, const Expected& expected) {
    EXPECT_EQ(run.Status, expected.Status);
    EXPECT_EQ(run.Lines, expected.Lines);
    EXPECT_LE(run.ElapsedMs, expected.BoundMs);
}

}  // namespace

// The device goes silent after N bytes, for every N of a reading and one beyond.
TEST(DeviceFaults, StopsAfterEveryByteOnTheSimulatedPort) {
    for (size_t n = 0; n <= kReadingDeviceBytes; ++n) {
        SCOPED_TRACE("stops after " + std::to_string(n) + " bytes");
        sim::TalvinoFaults faults;
        faults.StopAnsweringAfter = n;
        ExpectRow(ReadOnSimPort(faults), FirstMissing(n));
    }
}

// The device drops the line after N bytes. On the simulated port the drop takes the byte that
// caused it with it (it never reaches the PC), so the first byte missing is N - 1.
TEST(DeviceFaults, HangsUpAfterEveryByteOnTheSimulatedPort) {
    for (size_t n = 0; n <= kReadingDeviceBytes; ++n) {
        SCOPED_TRACE("hangs up after " + std::to_string(n) + " bytes");
        sim::TalvinoFaults faults;
        faults.HangUpAfter = n;
        Expected expected = FirstMissing(n == 0 ? 0 : n - 1);
        ExpectRow(ReadOnSimPort(faults), expected);
    }
}

// One byte 1090 ms late is still within the read time-out: the reading goes through. 1110 ms
// late it is missing when it is read; only a late accept is made good by the next attempt.
TEST(DeviceFaults, OneByteLateAtEveryByteOnTheSimulatedPort) {
    for (size_t n = 0; n < kReadingDeviceBytes; ++n) {
        SCOPED_TRACE("byte " + std::to_string(n) + " late");
        Expected inTime{kExitRead, kReadingLines, kReadBoundMs};
        ExpectRow(ReadOnSimPort({}, n, 1090), inTime);
        Expected tooLate = FirstMissing(n);
        if (StepOfByte(n) == Step::Connect) {
            tooLate = inTime;
        }
        ExpectRow(ReadOnSimPort({}, n, 1110), tooLate);
    }
}

// A character outside 0-9 and A-F anywhere in the device's answers (type code, serial number,
// circuit and software version) ends the reading as a transfer error at that step: the lines
// of the steps before it, and no value of the step it garbled, nor of any after it.
TEST(DeviceFaults, OneGarbledCharacterAtEveryCharacterOnTheSimulatedPort) {
    constexpr size_t kFirstCharacter = 1;   // after the accept
    constexpr size_t kPastCharacters = 21;  // the speed change's Ack comes next
    for (size_t n = kFirstCharacter; n < kPastCharacters; ++n) {
        for (const uint8_t replacement : {uint8_t{'G'}, uint8_t{':'}, uint8_t{0xFF}}) {
            SCOPED_TRACE("byte " + std::to_string(n) + " arrives as " +
                         std::to_string(replacement));
            platform::VirtualClock clock(1000);
            sim::SimPort port(clock);
            port.SetPacing(true);
            port.AddDevice(kCom, sim::TalvinoDevice());
            GarbledByteBackend backend(port, n, replacement);
            ExpectRow(ReadThrough(clock, backend), FirstMissing(n));
        }
    }
}

// A handful of the rows on a pseudo-terminal against talvino-sim, on the real clock: there the
// line lingers after a hang-up, so every byte sent arrives before the line goes.
TEST(DeviceFaults, AHandfulOfRowsOnAPseudoTerminal) {
    struct Row {
        std::vector<std::string> sim;
        Expected expected;
    };
    const Row rows[] = {
        {{"--stop-after", "0"}, FirstMissing(0)},
        {{"--stop-after", "12"}, FirstMissing(12)},
        {{"--stop-after", "22"}, FirstMissing(22)},
        {{"--hangup-after", "16"}, FirstMissing(16)},
        // The 10 ms either side of the 1100 ms read time-out are held in virtual time above; on
        // a real line under load a late byte keeps a margin the scheduler cannot eat.
        {{"--late-byte", "9", "--late-ms", "900"}, {kExitRead, kReadingLines, kReadBoundMs}},
        {{"--late-byte", "9", "--late-ms", "1400"}, FirstMissing(9)},
    };
    // The real line, scheduler and simulator add their own milliseconds to every bound.
    constexpr uint32_t kRealLineSlackMs = 1500;
    test_support::SimPortMap ports("faults-tests");
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.sim));
        std::vector<std::string> args = row.sim;
        args.push_back("--no-pacing");
        sim::SimProcess device(args);
        ASSERT_TRUE(device.Ready()) << device.Failure();
        platform::PosixPortMap map(ports.Sys(), ports.MapDir(), "/dev");
        std::ostringstream out;
        std::ostringstream err;
        ReadEnvironment env{out,
                            err,
                            map,
                            platform::RealClock(),
                            [](platform::PortMap& m) -> std::unique_ptr<platform::SerialBackend> {
                                return std::make_unique<platform::PosixSerialBackend>(m);
                            },
                            ""};
        const auto start = SteadyClock::now();
        Reading run;
        run.Status = RunTalvinoRead(
            {"--port", std::to_string(device.ComNumber()), "--lang", "fr", "--timeout", kTimeout},
            env);
        run.ElapsedMs = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
                .count());
        run.Lines = Lines(out.str());
        Expected expected = row.expected;
        expected.BoundMs += kRealLineSlackMs;
        ExpectRow(run, expected);
    }
}
