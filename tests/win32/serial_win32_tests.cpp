#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/Com_w38_v1_2.h"
#include "platform/clock/clock.h"
#include "platform/serial/forwarding_serial.h"
#include "platform/serial/serial_port.h"
#include "tests/win32/under_wine.h"

// The Win32 serial backend on COM ports served by the Linux talvino-sim: with-sim-ports.sh maps
// TALVINO_TEST_COM to a device that answers and TALVINO_TEST_HANGUP_COM to one that hangs up
// after its first byte.
namespace {

using platform::CommTimeouts;
using platform::Dcb;
using platform::OpenResult;
using platform::RealSerialBackend;

// A COM number that no test maps.
constexpr int kUnmappedCom = 250;
// A read time-out long enough to tell apart from an immediate return (ms).
constexpr uint32_t kReadConstantMs = 300;
// Slack for the system's tick resolution (ms).
constexpr uint32_t kTickSlackMs = 20;
// Time the simulator gets to answer one byte; its answer takes about a millisecond (ms).
constexpr DWORD kAnswerWaitMs = 200;
// A whole-byte read that returns at once with whatever is waiting.
constexpr CommTimeouts kReturnAtOnce{0xFFFFFFFF, 0, 0, 0, 0};

int ComFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

std::string PathOf(int com) {
    return "\\\\.\\COM" + std::to_string(com);
}

class Win32SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        com_ = ComFromEnvironment("TALVINO_TEST_COM");
        hangupCom_ = ComFromEnvironment("TALVINO_TEST_HANGUP_COM");
        ASSERT_GT(com_, 0) << "run through with-sim-ports.sh, which serves the COM ports";
        ASSERT_GT(hangupCom_, 0) << "run through with-sim-ports.sh, which serves the COM ports";
    }

    std::unique_ptr<platform::SerialPort> Open(int com) {
        OpenResult opened = RealSerialBackend().Open(PathOf(com));
        EXPECT_EQ(opened.error, platform::kErrorSuccess) << PathOf(com);
        return std::move(opened.port);
    }

    // Sends the connection request, which the simulator answers with one byte.
    static void AskForAnAnswer(platform::SerialPort& port) {
        const uint8_t request = CW38::CmdConnect;
        size_t written = 0;
        ASSERT_EQ(port.Write(&request, 1, written), platform::kErrorSuccess);
        ASSERT_EQ(written, 1u);
        ::Sleep(kAnswerWaitMs);
    }

    int com_ = 0;
    int hangupCom_ = 0;
};

// Under Wine, the link's line settings without parity. A pseudo-terminal drops the parity a
// setting asks for, and Wine then refuses the next setting with parity (error 87), so the link
// could not even open the port; on the wire nothing changes, since the pty never had parity.
class WithoutParityUnderWine final : public platform::ForwardingSerialBackend {
  public:
    WithoutParityUnderWine() : ForwardingSerialBackend(RealSerialBackend()) {}

  private:
    class Port final : public platform::ForwardingSerialPort {
      public:
        using ForwardingSerialPort::ForwardingSerialPort;
        platform::WinError SetState(const Dcb& dcb) override {
            Dcb withoutParity = dcb;
            withoutParity.Parity = platform::kParityNone;
            withoutParity.fParity = 0;
            return ForwardingSerialPort::SetState(withoutParity);
        }
    };
    std::unique_ptr<platform::SerialPort> Wrap(
        std::unique_ptr<platform::SerialPort> port) override {
        return std::make_unique<Port>(std::move(port));
    }
};

// A whole reading through the device link on the real port: the line settings and time-outs the
// link gives the port carry the device's answers.
TEST_F(Win32SerialTest, TheLinkReadsTheSimulatedDevice) {
    WithoutParityUnderWine withoutParity;
    const bool underWine = test_support::UnderWine();
    if (underWine) {
        std::printf(
            "note: under Wine the line is set without parity (see WithoutParityUnderWine)\n");
    }
    platform::SerialBackend& backend = underWine ? withoutParity : RealSerialBackend();
    CW38 link({backend, platform::RealClock(), [] { return false; }});
    link.SetPortNumber(com_);
    ASSERT_EQ(link.Connect(2), 0);
    EXPECT_EQ(link.CheckDeviceType(), 0);
    uint32_t serial = 0;
    int32_t circuit = 0, major = 0, minor = 0;
    EXPECT_EQ(link.ReadSerialNumber(serial), 0);
    EXPECT_EQ(link.ReadCircuitVersion(circuit), 0);
    EXPECT_EQ(link.ReadSoftwareVersion(major, minor), 0);
    EXPECT_EQ(serial, 12345678u);
    EXPECT_EQ(circuit, 3);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(link.Disconnect(), 0);
}

// What the adaptation above stands in for: the second setting with parity is refused under
// Wine on a pty. Should a Wine release mend this, the test says so and the adaptation can go.
TEST_F(Win32SerialTest, UnderWineASecondSettingWithParityIsRefusedOnAPty) {
    if (!test_support::UnderWine()) {
        GTEST_SKIP() << "a Wine behaviour, checked under Wine only";
    }
    CW38 link;  // only for the settings it builds
    auto port = Open(com_);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->SetState(link.LineSettings), platform::kErrorSuccess);
    EXPECT_EQ(port->SetState(link.LineSettings), platform::kErrorInvalidParameter);
}

TEST_F(Win32SerialTest, LineSettingsAndTimeoutsReachThePort) {
    CW38 link;  // only for the settings it builds
    auto port = Open(com_);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->SetState(link.LineSettings), platform::kErrorSuccess);
    ASSERT_EQ(port->SetTimeouts(link.Timeouts), platform::kErrorSuccess);
    Dcb state;
    CommTimeouts timeouts;
    ASSERT_EQ(port->GetState(state), platform::kErrorSuccess);
    ASSERT_EQ(port->GetTimeouts(timeouts), platform::kErrorSuccess);
    EXPECT_EQ(timeouts, link.Timeouts);
    EXPECT_EQ(state.BaudRate, link.LineSettings.BaudRate);
    EXPECT_EQ(state.ByteSize, link.LineSettings.ByteSize);
    EXPECT_EQ(state.StopBits, link.LineSettings.StopBits);
    EXPECT_EQ(state.fBinary, 1u);
    EXPECT_EQ(state.fOutxCtsFlow, 0u);
    EXPECT_EQ(state.fOutX, 0u);
    EXPECT_EQ(state.fInX, 0u);
    if (test_support::UnderWine()) {
        GTEST_SKIP() << "parity not checked: Wine drops the parity setting on a pseudo-terminal";
    }
    EXPECT_EQ(state.Parity, link.LineSettings.Parity);
    EXPECT_EQ(state.fParity, link.LineSettings.fParity);
}

TEST_F(Win32SerialTest, SecondOpenIsRefusedWithAccessDenied) {
    auto first = Open(com_);
    ASSERT_TRUE(first);
    if (test_support::UnderWine()) {
        GTEST_SKIP() << "Wine does not refuse a second open of a COM port";
    }
    const OpenResult second = RealSerialBackend().Open(PathOf(com_));
    EXPECT_EQ(second.error, platform::kErrorAccessDenied);
    EXPECT_FALSE(second.port);
}

TEST_F(Win32SerialTest, PortThatIsNotThereGivesFileNotFound) {
    const OpenResult opened = RealSerialBackend().Open(PathOf(kUnmappedCom));
    EXPECT_EQ(opened.error, platform::kErrorFileNotFound);
    EXPECT_FALSE(opened.port);
}

TEST_F(Win32SerialTest, OneByteReadOnSilentLineEndsEmptyAfterItsTimeout) {
    auto port = Open(com_);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->SetTimeouts({0, 0, kReadConstantMs, 0, 0}), platform::kErrorSuccess);
    uint8_t byte = 0;
    size_t received = 1;
    const uint32_t start = platform::RealClock().GetTickCount();
    EXPECT_EQ(port->Read(&byte, 1, received), platform::kErrorSuccess);
    const uint32_t elapsed = platform::RealClock().GetTickCount() - start;
    EXPECT_EQ(received, 0u);
    EXPECT_GE(elapsed + kTickSlackMs, kReadConstantMs);
}

TEST_F(Win32SerialTest, AllOnesIntervalReturnsAtOnceWithWhatIsThere) {
    auto port = Open(com_);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->SetTimeouts(kReturnAtOnce), platform::kErrorSuccess);
    uint8_t buffer[16] = {};
    size_t received = 1;
    ASSERT_EQ(port->Read(buffer, sizeof buffer, received), platform::kErrorSuccess);
    EXPECT_EQ(received, 0u) << "nothing waits yet";

    AskForAnAnswer(*port);
    ASSERT_EQ(port->Read(buffer, sizeof buffer, received), platform::kErrorSuccess);
    ASSERT_EQ(received, 1u);
    EXPECT_EQ(buffer[0], CW38::RepAccepted);
}

TEST_F(Win32SerialTest, PurgeDropsWaitingInput) {
    auto port = Open(com_);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->SetTimeouts(kReturnAtOnce), platform::kErrorSuccess);
    AskForAnAnswer(*port);
    ASSERT_EQ(port->Purge(platform::kPurgeRxClear | platform::kPurgeTxClear |
                          platform::kPurgeRxAbort | platform::kPurgeTxAbort),
              platform::kErrorSuccess);
    uint8_t buffer[16] = {};
    size_t received = 1;
    ASSERT_EQ(port->Read(buffer, sizeof buffer, received), platform::kErrorSuccess);
    EXPECT_EQ(received, 0u);
}

TEST_F(Win32SerialTest, DeviceThatHangsUpGivesDeviceNotConnectedAtOnce) {
    auto port = Open(hangupCom_);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->SetTimeouts({0, 0, kReadConstantMs, 0, 0}), platform::kErrorSuccess);
    AskForAnAnswer(*port);
    uint8_t byte = 0;
    size_t received = 0;
    ASSERT_EQ(port->Read(&byte, 1, received), platform::kErrorSuccess);
    ASSERT_EQ(received, 1u) << "the byte sent before the hang-up";
    if (test_support::UnderWine()) {
        GTEST_SKIP() << "Wine reads a pty whose other side hung up as a silent line (an empty "
                        "read after the time-out), not as error 1167";
    }
    const uint32_t start = platform::RealClock().GetTickCount();
    const platform::WinError error = port->Read(&byte, 1, received);
    const uint32_t elapsed = platform::RealClock().GetTickCount() - start;
    EXPECT_EQ(error, platform::kErrorDeviceNotConnected);
    EXPECT_LT(elapsed, kReadConstantMs) << "not after the time-out";
}

TEST_F(Win32SerialTest, CloseReleasesThePortForTheNextOpener) {
    auto port = Open(com_);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Close(), platform::kErrorSuccess);
    EXPECT_EQ(port->Close(), platform::kErrorSuccess) << "a closed port stays closed";
    EXPECT_TRUE(Open(com_));
}

}  // namespace
