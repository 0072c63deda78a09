// The in-process simulated port keeps the contract on virtual time.

#include "sim/sim_port.h"
#include "tests/serial_contract/serial_contract.h"

namespace {

constexpr int kCom = 4;

class SimRig : public contract::Rig {
  public:
    SimRig() { port_.AddDevice(kCom, sim::TalvinoDevice({}, Silent())); }
    platform::SerialBackend& Backend() override { return port_; }
    std::string PortPath() override { return "\\\\.\\COM4"; }
    std::string MissingPath() override { return "\\\\.\\COM250"; }
    void DeviceSends(const contract::Bytes& bytes) override {
        port_.InjectDeviceOutput(kCom, bytes);
    }
    void HangUp() override { port_.HangUp(kCom); }
    uint64_t NowMs() override { return clock_.GetTickCount(); }
    uint64_t SlackMs() override { return 0; }

  private:
    // The rig plays the far end itself; the device model stays out of the way.
    static sim::TalvinoFaults Silent() {
        sim::TalvinoFaults faults;
        faults.Silent = true;
        return faults;
    }
    platform::VirtualClock clock_;
    sim::SimPort port_{clock_};
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(SimPort, SerialContract, ::testing::Types<SimRig>);
}  // namespace contract
