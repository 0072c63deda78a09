#pragma once

// What every serial backend promises the device link, as one typed test suite. A backend takes
// part with a rig: a port whose far end the rig plays, and the clock the backend waits on.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/serial_port.h"
#include "tests/serial_contract/link_line.h"

namespace contract {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// Long enough that waiting it out would be the fault.
inline constexpr platform::CommTimeouts kLongTimeouts{0, 0, 10000, 0, 10000};

// What a rig gives the suite. Rigs are default-constructible; the test owns one per case.
class Rig {
  public:
    virtual ~Rig() = default;
    virtual platform::SerialBackend& Backend() = 0;
    // A port that exists, whose far end the rig plays.
    virtual std::string PortPath() = 0;
    // A COM port that does not exist.
    virtual std::string MissingPath() = 0;
    // The far end sends these bytes; they are waiting at the port when this returns.
    virtual void DeviceSends(const Bytes& bytes) = 0;
    // The far end goes away (adapter unplugged, line dropped).
    virtual void HangUp() = 0;
    // The clock the backend waits on, in ms.
    virtual uint64_t NowMs() = 0;
    // How much later than its bound a wait may end on this rig (0 on virtual time).
    virtual uint64_t SlackMs() = 0;
    // Why this backend, where it runs, cannot keep the second-open promise; empty if it can.
    virtual std::string SecondOpenSkipReason() { return {}; }
    // Why the far end of this port cannot go away; empty if it can.
    virtual std::string HangUpSkipReason() { return {}; }
};

template <typename RigType>
class SerialContract : public ::testing::Test {
  protected:
    std::unique_ptr<platform::SerialPort> OpenLinkPort() {
        platform::OpenResult opened = rig.Backend().Open(rig.PortPath());
        EXPECT_EQ(opened.error, platform::kErrorSuccess);
        if (opened.port) {
            EXPECT_EQ(opened.port->SetState(LinkDcb()), platform::kErrorSuccess);
            EXPECT_EQ(opened.port->SetTimeouts(kLinkTimeouts), platform::kErrorSuccess);
        }
        return std::move(opened.port);
    }
    // Reads into a buffer of the size given; returns what arrived and sets the ms it took.
    Bytes ReadTimed(platform::SerialPort& port, size_t size, uint64_t& ms,
                    platform::WinError expected = platform::kErrorSuccess) {
        Bytes buffer(size, 0);
        size_t received = 0;
        const uint64_t start = rig.NowMs();
        EXPECT_EQ(port.Read(buffer.data(), buffer.size(), received), expected);
        ms = rig.NowMs() - start;
        buffer.resize(received);
        return buffer;
    }

    RigType rig;
};

TYPED_TEST_SUITE_P(SerialContract);

TYPED_TEST_P(SerialContract, OpeningNamesTheCause) {
    platform::OpenResult missing = this->rig.Backend().Open(this->rig.MissingPath());
    EXPECT_EQ(missing.error, platform::kErrorFileNotFound);
    EXPECT_EQ(missing.port, nullptr);

    platform::OpenResult first = this->rig.Backend().Open(this->rig.PortPath());
    ASSERT_EQ(first.error, platform::kErrorSuccess);
    ASSERT_NE(first.port, nullptr);
    const std::string skip = this->rig.SecondOpenSkipReason();
    if (!skip.empty()) {
        GTEST_SKIP() << "second open: " << skip;
    }
    platform::OpenResult second = this->rig.Backend().Open(this->rig.PortPath());
    EXPECT_EQ(second.error, platform::kErrorAccessDenied) << "a held port is busy";
    EXPECT_EQ(second.port, nullptr);

    // Once the holder lets go, the port opens again.
    ASSERT_EQ(first.port->Close(), platform::kErrorSuccess);
    first.port.reset();
    platform::OpenResult third = this->rig.Backend().Open(this->rig.PortPath());
    EXPECT_EQ(third.error, platform::kErrorSuccess);
}

TYPED_TEST_P(SerialContract, OneByteReadOnASilentLineIsEmptyAfterItsTimeout) {
    auto port = this->OpenLinkPort();
    ASSERT_NE(port, nullptr);
    uint64_t ms = 0;
    EXPECT_EQ(this->ReadTimed(*port, 1, ms), Bytes{});
    EXPECT_GE(ms + 1, kOneByteReadTimeoutMs) << "never early (1 ms for clock rounding)";
    EXPECT_LE(ms, kOneByteReadTimeoutMs + this->rig.SlackMs());

    // A byte that is there comes at once.
    this->rig.DeviceSends({0x81});
    EXPECT_EQ(this->ReadTimed(*port, 1, ms), Bytes{0x81});
    EXPECT_LE(ms, this->rig.SlackMs());
}

TYPED_TEST_P(SerialContract, AllOnesIntervalReturnsAtOnceWithWhatIsThere) {
    auto port = this->OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->SetTimeouts({kAllOnes, 0, 0, 0, 0}), platform::kErrorSuccess);
    uint64_t ms = 0;
    EXPECT_EQ(this->ReadTimed(*port, 8, ms), Bytes{});
    EXPECT_LE(ms, this->rig.SlackMs());
    this->rig.DeviceSends({0x61, 0x62});
    EXPECT_EQ(this->ReadTimed(*port, 8, ms), (Bytes{0x61, 0x62}));
    EXPECT_LE(ms, this->rig.SlackMs());
}

TYPED_TEST_P(SerialContract, PurgeDropsWaitingInput) {
    auto port = this->OpenLinkPort();
    ASSERT_NE(port, nullptr);
    this->rig.DeviceSends({0x11, 0xFF, 0x22});
    ASSERT_EQ(port->Purge(platform::kPurgeTxAbort | platform::kPurgeRxAbort |
                          platform::kPurgeTxClear | platform::kPurgeRxClear),
              platform::kErrorSuccess);
    this->rig.DeviceSends({0x44});
    uint64_t ms = 0;
    EXPECT_EQ(this->ReadTimed(*port, 1, ms), Bytes{0x44});
    EXPECT_EQ(this->ReadTimed(*port, 1, ms), Bytes{}) << "nothing of the stale bytes is left";
}

TYPED_TEST_P(SerialContract, ADeviceThatHangsUpFailsEveryTransferAtOnce) {
    if (const std::string skip = this->rig.HangUpSkipReason(); !skip.empty()) {
        GTEST_SKIP() << "hang-up: " << skip;
    }
    auto port = this->OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->SetTimeouts(kLongTimeouts), platform::kErrorSuccess);
    this->rig.HangUp();
    uint64_t ms = 0;
    EXPECT_EQ(this->ReadTimed(*port, 1, ms, platform::kErrorDeviceNotConnected), Bytes{});
    EXPECT_LE(ms, this->rig.SlackMs()) << "the long time-out must not be waited out";
    const uint8_t byte = 0x80;
    size_t written = 0;
    EXPECT_EQ(port->Write(&byte, 1, written), platform::kErrorDeviceNotConnected);
}

REGISTER_TYPED_TEST_SUITE_P(SerialContract, OpeningNamesTheCause,
                            OneByteReadOnASilentLineIsEmptyAfterItsTimeout,
                            AllOnesIntervalReturnsAtOnceWithWhatIsThere, PurgeDropsWaitingInput,
                            ADeviceThatHangsUpFailsEveryTransferAtOnce);

}  // namespace contract
