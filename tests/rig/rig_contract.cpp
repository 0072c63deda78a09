// The serial backend's contract on the guest's real ports: the 8250 UART (ttyS1) and the ftdi_sio
// adapter (ttyUSB0), whose far ends the host plays through QEMU.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>

#include "platform/portmap/PosixPortMap.h"
#include "platform/serial/PosixSerial.h"
#include "tests/rig/RigGuest.h"
#include "tests/serial_contract/SerialContract.h"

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
