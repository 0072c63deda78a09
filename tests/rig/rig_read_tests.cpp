// talvino-read in the guest, on the kernel's own 8250 UART and ftdi_sio adapter drivers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/read/talvino_read.h"
#include "platform/clock/clock.h"
#include "platform/portmap/posix_port_map.h"
#include "platform/serial/posix_serial.h"
#include "tests/rig/rig_guest.h"
#include "tests/support/json.h"
#include "tests/support/port_decorator.h"

namespace fs = std::filesystem;

namespace rig {
namespace {

// A reading that loses its adapter reports it within this of the pull (ms).
constexpr int kPullReportedMs = 2000;
// A pull before the connection request is said to be "not there" within this of the pull (ms):
// the link's one-second pause before its purge lies in between, and the host's round trip to
// pull; a program held up by the adapter's driver takes over 5 s.
constexpr int kNotThereReportedMs = 3500;
// The trace line of the first memory read: the reading is well under way.
constexpr const char* kMidReading = "PC> 89";
// How talvino-read's own lines on standard error begin, the trace's aside.
constexpr const char* kProgramSays = "talvino-read: ";

test_support::JsonValue ParseObject(const std::string& text) {
    std::string error;
    const std::optional<test_support::JsonValue> value = test_support::ParseJson(text, &error);
    EXPECT_TRUE(value) << error << ": " << text;
    return value ? *value : test_support::JsonValue();
}

// The reading's values in talvino-read's JSON are the device's.
void ExpectDevice(const std::string& json, const Device& device, int com, const std::string& node) {
    const test_support::JsonValue result = ParseObject(json);
    EXPECT_EQ(result["port"].ToString(), "COM" + std::to_string(com));
    EXPECT_EQ(result["node"].ToString(), node);
    EXPECT_EQ(result["typeCode"].ToString(), "W38");
    EXPECT_EQ(static_cast<uint32_t>(result["serialNumber"].ToDouble()), device.Serial);
    EXPECT_EQ(result["circuitVersion"].ToInt(), static_cast<int>(device.Circuit));
    EXPECT_EQ(result["softwareMajor"].ToInt(), static_cast<int>(device.SoftwareMajor));
    EXPECT_EQ(result["softwareMinor"].ToInt(), static_cast<int>(device.SoftwareMinor));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The modem lines the 8250 driver drives on ttyS1 now ("RTS", "DTR" ...), read from its table
// rather than through the tty: opening the tty would raise DTR and RTS itself.
std::vector<std::string> UartOutputLines() {
    std::ifstream table("/proc/tty/driver/serial");
    for (std::string line; std::getline(table, line);) {
        if (line.rfind("1:", 0) != 0) {
            continue;
        }
        std::vector<std::string> lines;
        std::istringstream flags(line.substr(line.find_last_of(' ') + 1));
        for (std::string flag; std::getline(flags, flag, '|');) {
            if (flag == "DTR" || flag == "RTS") {
                lines.push_back(flag);
            }
        }
        return lines;
    }
    ADD_FAILURE() << "ttyS1 is not in the 8250 driver's table";
    return {};
}

struct Port {
    int Com;
    std::string Node;
    std::string Driver;
};

// (1) Both real drivers carry a whole reading, byte for byte as the protocol has it.
TEST(RigRead, ReadsTheDeviceThroughEachRealDriver) {
    struct Case {
        const char* Name;
        Line Which;
        const Device& Plays;
        int Com;
        const char* Node;
    };
    const Case cases[] = {
        {"8250 UART", Line::Uart, kUartDevice, kUartCom, kUartNode},
        {"ftdi_sio adapter", Line::Adapter, kAdapterDevice, kAdapterFirstCom, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Host::Trace(c.Which);
        const Outcome run = RunReader({"--port", std::to_string(c.Com), "--json"});
        EXPECT_EQ(run.Status, kExitRead) << run.Err;
        ExpectDevice(run.Out, c.Plays, c.Com, c.Node);
        EXPECT_EQ(Host::Trace(c.Which), CompleteReadingBytes(c.Plays));
    }
}

// (1) The list is the kernel's: the UARTs that exist and the adapter, the UART slots without a
// UART left out.
TEST(RigRead, ListsExactlyThePortsTheKernelHas) {
    std::vector<std::string> kernel;  // nodes of the ttys with a port behind them
    int emptySlots = 0;
    for (const fs::directory_entry& tty : fs::directory_iterator("/sys/class/tty")) {
        const std::string name = tty.path().filename().string();
        const bool uart = name.rfind("ttyS", 0) == 0;
        if (uart && ReadFile(tty.path() / "type") == "0") {
            ++emptySlots;
        } else if (uart || name.rfind("ttyUSB", 0) == 0) {
            kernel.push_back(name);
        }
    }
    ASSERT_GT(emptySlots, 0) << "the guest's kernel was to have UART slots without a UART";
    std::sort(kernel.begin(), kernel.end());
    EXPECT_EQ(kernel, (std::vector<std::string>{"ttyS0", "ttyS1", "ttyUSB0"}));

    const Outcome run = RunReader({"--list-ports", "--json"});
    EXPECT_EQ(run.Status, kExitRead) << run.Err;
    const test_support::JsonValue ports = ParseObject(run.Out)["ports"];
    const std::vector<Port> expected = {
        {1, "/dev/ttyS0", "Serial"}, {2, "/dev/ttyS1", "Serial"}, {101, "/dev/ttyUSB0", "VCP"}};
    ASSERT_EQ(ports.Size(), expected.size()) << run.Out;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ports[i]["com"].ToInt(), expected[i].Com);
        EXPECT_EQ(ports[i]["node"].ToString(), expected[i].Node);
        EXPECT_EQ(ports[i]["driver"].ToString(), expected[i].Driver);
        EXPECT_FALSE(ports[i]["makerAdapter"].ToBool());
    }
}

// (2) Exclusive use of the real UART. Each case ends with the UART's device as it was.
class RigExclusive : public ::testing::Test {
  protected:
    void TearDown() override { Host::StartSim(Line::Uart, kUartDevice.SimArgs()); }
};

// A port in use is refused to a second program, root or not, and the holder is named. The
// refused program leaves the holder's line as the holder set it: DTR low, RTS high.
TEST_F(RigExclusive, ASecondOpenerIsRefusedAsBusyAndNamed) {
    // A silent device keeps the holder asking for a connection, its port held, for as long as
    // the test takes, however slow the machine.
    Host::StartSim(Line::Uart, {"--silent"});
    Reader holder({"--port", "2", "--trace", "--timeout", "600"});
    ASSERT_TRUE(holder.WaitForErrLine("PC> 80", kReadingEndsMs)) << holder.Err;
    const std::vector<std::string> rtsOnly{"RTS"};
    EXPECT_EQ(UartOutputLines(), rtsOnly);
    for (const bool plainUser : {false, true}) {
        SCOPED_TRACE(plainUser ? "plain user" : "root");
        const Outcome second = RunReader({"--port", "2"}, plainUser);
        EXPECT_EQ(second.Status, kExitPortUnavailable) << second.Err;
        EXPECT_NE(second.Err.find("COM2 (/dev/ttyS1) is busy"), std::string::npos) << second.Err;
        if (!plainUser) {
            EXPECT_NE(
                second.Err.find("held by talvino-read (pid " + std::to_string(holder.Pid()) + ")"),
                std::string::npos)
                << second.Err;
        }
        EXPECT_EQ(UartOutputLines(), rtsOnly);
    }
    holder.Kill(SIGTERM);
    EXPECT_EQ(holder.Wait(kReadingEndsMs), 128 + SIGTERM) << holder.Err;
}

// (2) The real port's exclusive mode goes with its owner: after a reader is killed mid-reading,
// a user who is not root reads the same port at once.
TEST_F(RigExclusive, AReaderKilledMidReadingLeavesThePortToTheNextUser) {
    Reader killed({"--port", "2", "--trace"});
    ASSERT_TRUE(killed.WaitForErrLine(kMidReading, kReadingEndsMs)) << killed.Err;
    killed.Kill(SIGKILL);
    EXPECT_EQ(killed.Wait(kReadingEndsMs), 128 + SIGKILL);

    const platform::UniqueFd look(::open(kUartNode, O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(look.Valid());
    int exclusive = -1;
    ASSERT_EQ(::ioctl(look.Get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);

    const Outcome next = RunReader({"--port", "2", "--json"}, true);
    EXPECT_EQ(next.Status, kExitRead) << next.Err;
    ExpectDevice(next.Out, kUartDevice, kUartCom, kUartNode);
}

// (3) The adapter pulled out and put back around talvino-read. Each case ends with the adapter
// back and read again.
class RigAdapter : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AdapterTtys(), std::vector<std::string>{"ttyUSB0"}); }

    // Pulls the adapter once the reading's trace has shown these lines in turn, and waits for
    // the reading's end: its exit status, and the ms from the pull.
    int PullDuring(Reader& reading, const std::vector<std::string>& traceLines, const char* what,
                   int64_t& ms) {
        for (const std::string& line : traceLines) {
            EXPECT_TRUE(reading.WaitForErrLine(line, kReadingEndsMs)) << reading.Err;
        }
        const Clock::time_point pulled = Clock::now();
        Host::PullAdapter();
        const int status = reading.Wait(kReadingEndsMs);
        ms = MsSince(pulled);
        std::printf("rig: %s ended talvino-read %lld ms after the pull\n", what,
                    static_cast<long long>(ms));
        EXPECT_TRUE(WaitFor([] { return AdapterTtys().empty(); }, kKernelNoticesMs));
        return status;
    }

    // Puts the adapter back; the next reading works.
    void PlugAndReadAgain() {
        const std::string tty = PlugAdapterAndWait();
        ASSERT_EQ(tty, "ttyUSB0") << "nothing holds the old node, so the name comes back";
        const Outcome next = RunReader({"--port", std::to_string(kAdapterFirstCom), "--json"});
        EXPECT_EQ(next.Status, kExitRead) << next.Err;
        ExpectDevice(next.Out, kAdapterDevice, kAdapterFirstCom, "/dev/ttyUSB0");
    }
};

// The port is let go before the transfer error is reported, so that the adapter comes back
// under its old name.
TEST_F(RigAdapter, PulledMidReadingEndsInATransferErrorAtOnce) {
    Reader reading({"--port", std::to_string(kAdapterFirstCom), "--trace", "--json"});
    int64_t ms = 0;
    EXPECT_EQ(PullDuring(reading, {kMidReading}, "the transfer error", ms), kExitTransferError)
        << reading.Err;
    EXPECT_LE(ms, kPullReportedMs) << reading.Err;
    EXPECT_EQ(ParseObject(reading.Out)["outcome"].ToString(), "transfer-error");
    const size_t closed = reading.Err.find("-- close");
    const size_t reported = reading.Err.find(kProgramSays);
    ASSERT_NE(reported, std::string::npos) << reading.Err;
    EXPECT_LT(closed, reported) << "the port was still held when the error was reported:\n"
                                << reading.Err;
    PlugAndReadAgain();
}

// Pulled in the pause before the connection request: the port is not there any more, said at
// once rather than after the reading's time-out; the request never went out.
TEST_F(RigAdapter, PulledBeforeTheConnectionRequestIsNotThere) {
    Host::Trace(Line::Adapter);
    Reader reading({"--port", std::to_string(kAdapterFirstCom), "--trace", "--json"});
    int64_t ms = 0;
    // The port is set up (its line settings applied twice), then the link pauses a second
    // before it purges and asks for the connection.
    EXPECT_EQ(PullDuring(reading, {"-- line at", "-- line at"}, "\"not there\"", ms), kExitNoPort)
        << reading.Err;
    EXPECT_LE(ms, kNotThereReportedMs) << reading.Err;
    EXPECT_NE(reading.Err.find("not there"), std::string::npos) << reading.Err;
    EXPECT_EQ(Host::Trace(Line::Adapter), std::vector<std::string>{})
        << "the pull was to come before the connection request";
    PlugAndReadAgain();
}

// The adapter pulled just as the port has been opened, while the link reads the port's state,
// and the kernel has not handled the pull yet: reading the state asks nothing of the device, so
// the program is not held up by a request to a device that will never answer (the driver gives
// up on it after its 5 s USB time-out), and says at once that the port is not there any more.
class PullAtTheFirstStateQuery : public test_support::DecoratingBackend<PullAtTheFirstStateQuery> {
  public:
    PullAtTheFirstStateQuery(platform::SerialBackend& machine, Clock::time_point& pulled)
        : DecoratingBackend(machine), pulled_(pulled) {}

    class Port : public test_support::DecoratedPort<PullAtTheFirstStateQuery> {
      public:
        using DecoratedPort::DecoratedPort;
        platform::WinError GetState(platform::Dcb& out) override {
            if (owner_.done_) {
                return ForwardingSerialPort::GetState(out);
            }
            owner_.done_ = true;
            platform::WinError error = platform::kErrorSuccess;
            {
                const UnseenPull pull;
                owner_.pulled_ = Clock::now();
                error = ForwardingSerialPort::GetState(out);
            }
            return error;
        }
    };

  private:
    Clock::time_point& pulled_;
    bool done_ = false;
};

TEST_F(RigAdapter, PulledAsThePortIsSetUpIsNotThere) {
    platform::PosixPortMap map{"/sys", "/tmp/no-user-ports", "/dev"};
    std::optional<platform::PosixSerialBackend> machine;
    Clock::time_point pulled;
    std::ostringstream out;
    std::ostringstream err;
    ReadEnvironment env{out,
                        err,
                        map,
                        platform::RealClock(),
                        [&](platform::PortMap& ports) -> std::unique_ptr<platform::SerialBackend> {
                            machine.emplace(ports);
                            return std::make_unique<PullAtTheFirstStateQuery>(*machine, pulled);
                        },
                        ""};
    const int status = RunTalvinoRead({"--port", std::to_string(kAdapterFirstCom), "--trace"}, env);
    const int64_t ms = MsSince(pulled);
    std::printf("rig: \"not there\" came %lld ms after a pull at the port's state query\n",
                static_cast<long long>(ms));
    EXPECT_EQ(status, kExitNoPort) << err.str();
    EXPECT_NE(err.str().find("not there"), std::string::npos) << err.str();
    EXPECT_LE(ms, kNotThereReportedMs) << err.str();
    PlugAndReadAgain();
}

}  // namespace
}  // namespace rig
