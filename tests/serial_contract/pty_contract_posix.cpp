// The POSIX backend keeps the contract on a pseudo-terminal whose master side the rig plays.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/serial/posix_serial.h"
#include "tests/serial_contract/serial_contract.h"

namespace {

constexpr int kCom = 5;
// Bytes written to a master reach the slave's input queue through the kernel's work queue.
constexpr auto kPtySettle = std::chrono::milliseconds(100);
// How much later than its bound a real wait may end on a loaded machine.
constexpr uint64_t kRealSlackMs = 800;

class MapOfOne : public platform::PortMap {
  public:
    std::vector<platform::PortInfo> ports;
    std::vector<platform::PortInfo> Scan() override { return ports; }
};

class PtyRig : public contract::Rig {
  public:
    PtyRig() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        platform::PortInfo info;
        info.comNumber = kCom;
        info.valueName = "\\Device\\Serial0";
        info.data = "COM5";
        info.deviceNode = ptsname(master_);
        info.driver = "Serial";
        info.fromUserMap = true;
        map_.ports.push_back(info);
    }
    ~PtyRig() override { HangUp(); }
    platform::SerialBackend& Backend() override { return backend_; }
    std::string PortPath() override { return "\\\\.\\COM5"; }
    std::string MissingPath() override { return "\\\\.\\COM250"; }
    void DeviceSends(const contract::Bytes& bytes) override {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::this_thread::sleep_for(kPtySettle);
    }
    void HangUp() override {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }
    uint64_t NowMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    uint64_t SlackMs() override { return kRealSlackMs; }

  private:
    MapOfOne map_;
    platform::PosixSerialBackend backend_{map_};
    int master_ = -1;
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(PosixPty, SerialContract, ::testing::Types<PtyRig>);
}  // namespace contract
