// The window program in the guest (offscreen, on its real event loop and clock), with the USB
// adapter as its port, the adapter pulled out and put back under it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "forms/DlgLectureInformation.h"
#include "platform/clock/clock.h"
#include "platform/portmap/posix_port_map.h"
#include "platform/portname/port_name.h"
#include "platform/registry/registry_from_port_map.h"
#include "platform/serial/forwarding_serial.h"
#include "platform/serial/posix_serial.h"
#include "tests/rig/rig_guest.h"
#include "tests/support/expected_reading.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

using namespace platform;

namespace rig {
namespace {

constexpr int kLookEveryMs = 20;      // how often the test, as the user, looks at the window
constexpr int kStepGiveUpMs = 60000;  // a step the window has not come to by then hangs
// Two ticks of the port watch (every 2000 ms) and some (ms).
constexpr int kTwoWatchTicksMs = 4500;
// A reading that loses its adapter shows the transfer error within this of the pull: the failed
// step and the box; the end of the connection is not tried on a port that is gone (ms).
constexpr int kFailureShownMs = 2000;
constexpr const char* kAdapterDriver = "VCP";      // how the port map names an ftdi_sio port
constexpr const char* kMakersDriver = "Silabser";  // ... and the maker's adapter
constexpr const char* kTransferErrorTitle = "Erreur de transmission";
constexpr const char* kTransferErrorBox =
    "Une erreur de transmission est survenue.\n\n\r Vous pouvez essayer de recommencer un autre "
    "transfert.";

// QEMU can only be an FTDI adapter, and the window chooses the maker's adapter (cp210x) by
// itself. The guest's real port map, with the adapter's ports reported under the maker's driver
// name, lets the rig's adapter stand in for it: ports, nodes and their coming and going stay the
// kernel's.
class AdapterAsTheMakers : public PortMap {
  public:
    std::vector<PortInfo> Scan() override {
        std::vector<PortInfo> ports = machine_.Scan();
        for (PortInfo& port : ports) {
            if (port.driver == kAdapterDriver) {
                port.driver = kMakersDriver;
                port.valueName.replace(port.valueName.find(kAdapterDriver),
                                       std::string(kAdapterDriver).size(), kMakersDriver);
            }
        }
        return ports;
    }

  private:
    PosixPortMap machine_{"/sys", "/tmp/no-user-ports", "/dev"};
};

// What the user waits for, and then does.
struct Step {
    std::string What;
    std::function<bool(TDlgLectureInformation&)> Ready;
    std::function<void(TDlgLectureInformation&)> Act;
};

bool Idle(TDlgLectureInformation& w, ReadingOutcome outcome) {
    return w.Reading->ReadStep == kStepIdle && w.Reading->Result().Outcome == outcome;
}

// The watch's last search found a port of the maker's adapter.
bool AdapterListed(TDlgLectureInformation& w) {
    for (int i = 0; i < w.PortDialog->PortList.Count(); ++i) {
        if (w.PortDialog->PortList[i].find("KELDRAN") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool AdapterChosen(TDlgLectureInformation& w, int com) {
    return w.PortDialog->PortNumber == com && w.ButtonLectureInfo.Enabled();
}

// Notes every port the program opens.
class OpenedPorts : public ForwardingSerialBackend {
  public:
    explicit OpenedPorts(SerialBackend& machine) : ForwardingSerialBackend(machine) {}
    OpenResult Open(const std::string& path) override {
        Paths.push_back(path);
        return ForwardingSerialBackend::Open(path);
    }
    std::vector<std::string> Paths;

  protected:
    std::unique_ptr<SerialPort> Wrap(std::unique_ptr<SerialPort> port) override { return port; }
};

class RigWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        seams::EnsureApplication();
        ASSERT_EQ(AdapterTtys(), std::vector<std::string>{"ttyUSB0"});
    }

    // Runs the whole program, taking the steps in turn as each becomes ready; then closes it.
    // The user chooses no port here, so the program may open none but the adapter's: no byte
    // goes to a port the watch falls back to.
    void RunSteps(const std::vector<Step>& steps) {
        AdapterAsTheMakers map;
        PosixSerialBackend machine(map);
        OpenedPorts serial(machine);
        RegistryFromPortMap registry(map);
        StartupEnvironment environment{0, nullptr, LinkPlatform{serial, RealClock(), {}},
                                       &registry};
        size_t next = 0;
        Clock::time_point since = Clock::now();
        const seams::LoopTimer user(kLookEveryMs, seams::LoopTimer::Repeatedly, [&] {
            TDlgLectureInformation* w = DlgLectureInformation;
            if (w == nullptr || !w->Visible() || next > steps.size()) {
                return;
            }
            if (next == steps.size()) {
                ++next;
                w->ButtonQuitter.Click();
            } else if (steps[next].Ready(*w)) {
                steps[next].Act(*w);
                ++next;
                since = Clock::now();
            } else if (MsSince(since) > kStepGiveUpMs) {
                ADD_FAILURE() << "the window never came to: " << steps[next].What;
                next = steps.size() + 1;
                w->ButtonQuitter.Click();
            }
        });
        EXPECT_EQ(RunProgram(environment), 0);
        for (const std::string& path : serial.Paths) {
            EXPECT_GE(ComNumberFromPath(path), kAdapterFirstCom) << path << " was opened";
        }
    }

    // The port watch has seen the adapter go (its port neither listed nor chosen) and falls back
    // to another port, but keeps the read button disabled, tick after tick, since the user never
    // chose that port; then the user puts the adapter back.
    Step AdapterGoneThenPutBack() {
        return {
            "the watch has seen the adapter go, for two more of its ticks",
            [this](TDlgLectureInformation& w) {
                if (!AdapterTtys().empty() || w.PortDialog->PortNumber == kAdapterFirstCom ||
                    AdapterListed(w)) {
                    return false;
                }
                if (!goneSeen) {
                    goneSeen = Clock::now();
                    fallback = w.PortDialog->PortNumber;
                }
                enabledWhileAway = enabledWhileAway || w.ButtonLectureInfo.Enabled();
                return MsSince(*goneSeen) > kTwoWatchTicksMs;
            },
            [this](TDlgLectureInformation&) {
                std::printf("rig: with the adapter away the watch fell back to COM%d\n", fallback);
                EXPECT_NE(fallback, 0) << "the watch was to fall back to another port";
                EXPECT_FALSE(enabledWhileAway)
                    << "the read button was enabled for COM" << fallback << ", which nobody chose";
                Host::PlugAdapter();
            }};
    }

    // Presses the read button, remembering where the reading's lines will start.
    void Read(TDlgLectureInformation& w) {
        from = static_cast<size_t>(w.MemoInformation.Lines.Count());
        w.ButtonLectureInfo.Click();
    }
    std::vector<std::string> Lines(TDlgLectureInformation& w) const {
        std::vector<std::string> lines;
        for (int i = static_cast<int>(from); i < w.MemoInformation.Lines.Count(); ++i) {
            lines.push_back(w.MemoInformation.Lines[i]);
        }
        return lines;
    }
    void ExpectCompleteReading(TDlgLectureInformation& w) const {
        EXPECT_EQ(Lines(w), test_support::CompleteReadingLines(
                                test_support::ReadingLanguage::French, kAdapterDevice.SerialText(),
                                kAdapterDevice.Circuit, kAdapterDevice.SoftwareText()));
    }

    size_t from = 0;
    seams::MessageBoxRecorder boxes;
    std::optional<Clock::time_point> goneSeen;  // when the user first saw the adapter gone
    int fallback = 0;                           // the port the watch chose then
    bool enabledWhileAway = false;
};

// A reading; the adapter pulled out in the middle of the next (the transfer error shown, nothing
// hangs); the port watch sees it gone and back; and the reading after it works. The program let
// go of the port when the adapter went, so the kernel gives the adapter its old name back.
TEST_F(RigWindow, ReadsAfterTheAdapterWasPulledMidReadingAndPutBack) {
    Clock::time_point pulled;
    std::string back;
    RunSteps({
        {"the adapter chosen", [](auto& w) { return AdapterChosen(w, kAdapterFirstCom); },
         [this](auto& w) { Read(w); }},
        {"the first reading done", [](auto& w) { return Idle(w, ReadingOutcome::Done); },
         [this](auto& w) {
             ExpectCompleteReading(w);
             Read(w);
         }},
        {"the second reading at the serial number",
         [](auto& w) { return w.Reading->ReadStep == kStepSerialNumber; },
         [&](auto&) {
             pulled = Clock::now();
             Host::PullAdapter();
         }},
        {"the second reading failed", [](auto& w) { return Idle(w, ReadingOutcome::Failed); },
         [&](auto& w) {
             std::printf("rig: the window showed the transfer error %lld ms after the pull\n",
                         static_cast<long long>(MsSince(pulled)));
             EXPECT_LE(MsSince(pulled), kFailureShownMs);
             const std::vector<std::string> lines = Lines(w);
             ASSERT_FALSE(lines.empty());
             EXPECT_EQ(lines.back(), kTransferErrorTitle);
             ASSERT_EQ(boxes.Boxes.size(), 1u);
             EXPECT_EQ(boxes.Boxes[0].Text, kTransferErrorBox);
         }},
        AdapterGoneThenPutBack(),
        {"the adapter back and chosen by the watch",
         [&](auto& w) {
             const std::vector<std::string> ttys = AdapterTtys();
             if (ttys.size() != 1) {
                 return false;
             }
             back = ttys[0];
             return AdapterChosen(w, AdapterCom(back));
         },
         [this](auto& w) { Read(w); }},
        {"the reading after the return done", [](auto& w) { return Idle(w, ReadingOutcome::Done); },
         [this](auto& w) { ExpectCompleteReading(w); }},
    });
    std::printf("rig: the adapter came back as %s\n", back.c_str());
    EXPECT_EQ(back, "ttyUSB0");
}

// Another program holds the adapter's node when the adapter goes, so the kernel names it
// ttyUSB1 (COM102) when it comes back: the watch takes the new port and the reading works.
TEST_F(RigWindow, ReadsTheAdapterBackUnderANewName) {
    UniqueFd held(::open("/dev/ttyUSB0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(held.Valid());
    RunSteps({
        {"the adapter chosen", [](auto& w) { return AdapterChosen(w, kAdapterFirstCom); },
         [](auto&) { Host::PullAdapter(); }},
        AdapterGoneThenPutBack(),
        {"the watch has chosen the adapter under its new name",
         [](auto& w) {
             return AdapterTtys() == std::vector<std::string>{"ttyUSB1"} &&
                    AdapterChosen(w, kAdapterFirstCom + 1);
         },
         [this](auto& w) { Read(w); }},
        {"the reading done", [](auto& w) { return Idle(w, ReadingOutcome::Done); },
         [this](auto& w) { ExpectCompleteReading(w); }},
    });
    // The old name, free again, for the tests after this one.
    held.Reset();
    PullAdapterAndWait();
    EXPECT_EQ(PlugAdapterAndWait(), "ttyUSB0");
}

}  // namespace
}  // namespace rig
