// The serial backend's contract on the guest's real ports: the 8250 UART (ttyS1) and the ftdi_sio
// adapter (ttyUSB0), whose far ends the host plays through QEMU.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/portmap/posix_port_map.h"
#include "platform/serial/posix_serial.h"
#include "tests/rig/rig_guest.h"
#include "tests/serial_contract/serial_contract.h"

namespace rig {
namespace {

// How much later than its bound a wait may end in a guest without KVM on a loaded host (ms).
constexpr uint64_t kGuestSlackMs = 1000;
constexpr uint8_t kParityMark = 0xFF;  // doubled in the tty's input while parity marking is on

template <Line kLine>
class RealLineRig : public contract::Rig {
  public:
    ~RealLineRig() override {
        if (pulled_) {
            EXPECT_EQ(PlugAdapterAndWait(), "ttyUSB0");
        }
    }
    platform::SerialBackend& Backend() override { return backend_; }
    std::string PortPath() override {
        return "\\\\.\\COM" + std::to_string(kLine == Line::Uart ? kUartCom : kAdapterFirstCom);
    }
    std::string MissingPath() override { return "\\\\.\\COM250"; }

    // The bytes leave the host's end of the line; they are waiting once the tty's input holds
    // them. Root may look at the tty beside the port's exclusive owner.
    void DeviceSends(const contract::Bytes& bytes) override {
        Host::Send(kLine, bytes);
        const std::string node = kLine == Line::Uart ? kUartNode : "/dev/ttyUSB0";
        const platform::UniqueFd look(::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_TRUE(look.Valid()) << node;
        termios tio{};
        ASSERT_EQ(::tcgetattr(look.Get(), &tio), 0);
        int expected = static_cast<int>(bytes.size());
        if ((tio.c_iflag & PARMRK) != 0) {
            expected += static_cast<int>(std::count(bytes.begin(), bytes.end(), kParityMark));
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                int waiting = 0;
                return ::ioctl(look.Get(), TIOCINQ, &waiting) == 0 && waiting >= expected;
            },
            kKernelNoticesMs))
            << "the bytes never reached " << node;
    }
    void HangUp() override {
        PullAdapterAndWait();
        pulled_ = true;
    }
    std::string HangUpSkipReason() override {
        return kLine == Line::Uart
                   ? "a UART cannot be unplugged, and the port ignores its modem lines (CLOCAL)"
                   : "";
    }
    uint64_t NowMs() override {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count());
    }
    uint64_t SlackMs() override { return kGuestSlackMs; }

  private:
    platform::PosixPortMap map_{"/sys", "/tmp/no-user-ports", "/dev"};
    platform::PosixSerialBackend backend_{map_};
    bool pulled_ = false;
};

}  // namespace
}  // namespace rig

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(RealUart, SerialContract,
                               ::testing::Types<rig::RealLineRig<rig::Line::Uart>>);
INSTANTIATE_TYPED_TEST_SUITE_P(UsbAdapter, SerialContract,
                               ::testing::Types<rig::RealLineRig<rig::Line::Adapter>>);
}  // namespace contract

namespace rig {
namespace {

// The modem lines the driver drives on the node, asked through the descriptor this process
// already holds on it: any further open of the tty raises DTR and RTS itself.
int OutputLines(const std::string& node) {
    for (const std::filesystem::directory_entry& fd :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) != node) {
            continue;
        }
        int lines = 0;
        EXPECT_EQ(::ioctl(std::stoi(fd.path().filename().string()), TIOCMGET, &lines), 0);
        return lines & (TIOCM_DTR | TIOCM_RTS);
    }
    ADD_FAILURE() << "no descriptor on " << node;
    return -1;
}

// The port's state gives DTR and RTS as the driver drives them: both raised by the open, then as
// the link asks.
void ExpectLines(platform::SerialPort& port, const std::string& node, bool dtr, bool rts) {
    platform::Dcb state;
    ASSERT_EQ(port.GetState(state), platform::kErrorSuccess);
    EXPECT_EQ(state.fDtrControl, dtr ? platform::kDtrControlEnable : platform::kDtrControlDisable);
    EXPECT_EQ(state.fRtsControl, rts ? platform::kRtsControlEnable : platform::kRtsControlDisable);
    EXPECT_EQ(OutputLines(node), (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0));
}

// What the device link asks of the line reaches the real port, where a pseudo-terminal drops it:
// 9600 bit/s, 8 data bits, even parity checked on reception, 1 stop bit, no flow control, DTR
// low and RTS high.
TEST(RigLine, TheLinkSettingsReachTheRealPort) {
    struct Case {
        const char* Path;
        const char* Node;
    };
    const Case cases[] = {{"\\\\.\\COM2", kUartNode}, {"\\\\.\\COM101", "/dev/ttyUSB0"}};
    platform::PosixPortMap map{"/sys", "/tmp/no-user-ports", "/dev"};
    platform::PosixSerialBackend backend{map};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Node);
        platform::OpenResult opened = backend.Open(c.Path);
        ASSERT_NE(opened.port, nullptr) << opened.error;
        // The modem lines first, before any further open of the tty raises them again.
        ExpectLines(*opened.port, c.Node, true, true);
        ASSERT_EQ(opened.port->SetState(contract::LinkDcb()), platform::kErrorSuccess);
        platform::Dcb state;
        ASSERT_EQ(opened.port->GetState(state), platform::kErrorSuccess);
        EXPECT_EQ(state.BaudRate, 9600u);
        ExpectLines(*opened.port, c.Node, false, true);

        const platform::UniqueFd look(::open(c.Node, O_RDWR | O_NOCTTY | O_NONBLOCK));
        ASSERT_TRUE(look.Valid());
        termios tio{};
        ASSERT_EQ(::tcgetattr(look.Get(), &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
        EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B9600));
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), CS8 | PARENB);
        EXPECT_NE(tio.c_iflag & INPCK, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    }
}

}  // namespace
}  // namespace rig
