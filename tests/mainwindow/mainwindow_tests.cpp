/*
 * Checks the information-reading window against a simulated serial port on a virtual clock, an
 * in-memory registry of serial ports, timers ticked by hand and recorded message boxes and beeps.
 * The fixture builds the window on demand with Make and drives its connection timer with Tick,
 * which delivers posted messages after each tick; Read clicks the read button and ticks until
 * ReadStep is back to 0. The tests cover the layout, the instruction and result lines in French
 * and English, the failure boxes, the port watch that follows registry changes, the port and
 * language dialogs driven through ModalAction, the settings file written on a language change, and
 * keyboard-only use. Ports and devices must be registered before Make, because the window searches
 * the ports while it is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "forms/DlgLectureInformation.h"
#include "platform/clock/clock.h"
#include "platform/exceptions/exception.h"
#include "platform/registry/memory_registry.h"
#include "sim/sim_port.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr int kMakerCom = 3;        // the maker's adapter port the tests put the device on
constexpr int kDefaultLinkCom = 2;  // the port a fresh link opens
constexpr int kMaxTicks = 20;       // a reading that takes longer never ends

// These are the six lines the window writes when it is built and again after each language change;
// the tests compare whole memo line lists against them.
const std::vector<std::string> kFrenchInstructions = {
    "Lecture des Informations de l'appareil Talvino",
    " ",
    "Connecter votre appareil Talvino au PC",
    "Allumer l'appareil Talvino.",
    "Choisir ensuite le port serie à utiliser.",
    "Et pour lire les informations, appuyer sur le bouton < Lecture des informations >.",
};
const std::vector<std::string> kEnglishInstructions = {
    "Reading the information of the Talvino device",
    " ",
    "Connect your Talvino device to the PC",
    "Switch the Talvino device on.",
    "Then choose the serial port to use.",
    "To read the information, press the button < Read information >.",
};

// Reads the whole file in binary mode, so the "\n\r" ending is compared byte for byte; a missing
// file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window on a simulated device with virtual time, an in-memory registry, ticks by hand and
// message boxes and beeps recorded.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { seams::EnsureApplication(); }
    // The window is destroyed explicitly first, while the port and registry it was built on still
    // exist, and then the per-process temporary directory is removed.
    void TearDown() override {
        window.reset();
        fs::remove_all(dir);
    }

    // Adds one value under the serial-ports key. The value name decides how the window treats the
    // port, and the data gives its number; for example ("\\Device\\Serial0", 1) lists COM1.
    void AddPort(const std::string& valueName, int com) {
        registry.AddString(kSerialPortsKey, valueName, "COM" + std::to_string(com));
    }
    // Lists COM3 under the Silabser value name and puts a simulated device with the given
    // configuration and faults on it. Call it before Make so that the window's first port search
    // sees the device.
    void AddMakerPortWithDevice(sim::TalvinoConfig config = {}, sim::TalvinoFaults faults = {}) {
        AddPort("\\Device\\Silabser0", kMakerCom);
        port->AddDevice(kMakerCom, sim::TalvinoDevice(std::move(config), faults));
    }
    TDlgLectureInformation& Make() {
        // The previous window is destroyed before the next one is built, so the old one lets go of
        // its port first; the close test shows that destruction closes the port.
        window.reset();
        window.reset(new TDlgLectureInformation(nullptr, LinkPlatform{*port, clock, {}}, registry));
        return *window;
    }

    // One tick, then whatever it posted, delivered from the loop after it returned.
    void Tick() {
        // Ticks are driven by hand. Messages posted during the tick are handled only afterwards,
        // as a real message loop would handle them once the timer handler returned.
        window->TimerGestConnection.Tick();
        seams::DeliverPostedMessages();
    }
    // Clicks the read button and ticks until the reading is over; false if it never ends.
    bool Read() {
        // The first tick after the click already counts. The method returns true as soon as
        // ReadStep is 0, which is also how a failed reading ends.
        window->ButtonLectureInfo.Click();
        for (int i = 0; i < kMaxTicks; ++i) {
            Tick();
            if (window->Reading->ReadStep == 0) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < window->MemoInformation.Lines.Count(); ++i) {
            lines.push_back(window->MemoInformation.Lines[i]);
        }
        return lines;
    }
    // The lines after the first count ones.
    std::vector<std::string> LinesAfter(size_t count) const {
        const std::vector<std::string> all = Lines();
        // The count is clamped to the number of lines, so asking past the end gives an empty list
        // rather than an invalid iterator; for example, LinesAfter(6) on a twenty-line memo gives
        // the last fourteen lines.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
    }
    // This is the state after construction and after any reading: no step running, the read, port
    // and language buttons usable, and the timer back on its 2000 ms watch interval. The
    // silent-device test shows that a reading runs at 300 ms.
    void ExpectIdle() const {
        EXPECT_EQ(window->Reading->ReadStep, 0);
        EXPECT_TRUE(window->ButtonLectureInfo.Enabled());
        EXPECT_TRUE(window->ButtonConfigPort.Enabled());
        EXPECT_TRUE(window->ButtonChoixLangue.Enabled());
        EXPECT_TRUE(window->TimerGestConnection.Enabled());
        EXPECT_EQ(window->TimerGestConnection.Interval(), 2000u);
    }
    // Counts every CmdConnect byte the PC sent to COM3 over the whole transcript, so two requests
    // inside one event count as two.
    size_t ConnectRequests() {
        size_t count = 0;
        for (const sim::TranscriptEvent& event : port->Line(kMakerCom).Transcript) {
            if (event.Dir == sim::Direction::PcToDevice) {
                count += static_cast<size_t>(std::ranges::count(event.Bytes, CW38::CmdConnect));
            }
        }
        return count;
    }

    seams::ManualTimers manualTimers;
    seams::MessageBoxRecorder boxes;
    seams::BeepRecorder beeps;
    VirtualClock clock;
    // Held through a pointer so that the failure tests can swap in a fresh simulated port between
    // cases; the window must be reset before that, because it refers to the old port.
    std::unique_ptr<sim::SimPort> port = std::make_unique<sim::SimPort>(clock);
    MemoryRegistry registry;
    // A per-process directory for settings files; TearDown removes it even when a test never
    // created it.
    fs::path dir = fs::temp_directory_path() / ("mainwindow-" + std::to_string(::getpid()));
    TFormPtr<TDlgLectureInformation> window;
};

TEST_F(WindowTest, ConstructionLaysOutTheButtonsAndWritesTheFrenchInstructions) {
    AddPort("\\Device\\Serial0", 1);
    TDlgLectureInformation& w = Make();
    // All four buttons share left 312 and height 25. Their tops of 8, 84, 116 and 192 leave gaps
    // of 76, 32 and 76.
    const struct {
        const TButton* Button;
        int Top;
    } buttons[] = {{&w.ButtonLectureInfo, 8},
                   {&w.ButtonConfigPort, 84},
                   {&w.ButtonChoixLangue, 116},
                   {&w.ButtonQuitter, 192}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->Left(), 312) << b.Button->Caption();
        EXPECT_EQ(b.Button->Top(), b.Top) << b.Button->Caption();
        EXPECT_EQ(b.Button->Height(), 25) << b.Button->Caption();
    }
    EXPECT_EQ(Lines(), kFrenchInstructions);
    EXPECT_EQ(w.Caption(), "Lecture des Information de l'appareil Talvino");
    EXPECT_EQ(w.Reading->ReadStep, 0);
    EXPECT_TRUE(w.TimerGestConnection.Enabled());
    EXPECT_EQ(w.TimerGestConnection.Interval(), 2000u);
    EXPECT_TRUE(w.ButtonQuitter.Enabled());
    EXPECT_TRUE(w.ButtonConfigPort.Enabled());
    EXPECT_TRUE(w.ButtonChoixLangue.Enabled());
    // No settings file name is set yet; the tests that change the language set one first.
    EXPECT_EQ(w.ConfigFileName, "");
}

TEST_F(WindowTest, OnlyAMakerAdapterPortEnablesTheReadButtonAtOnce) {
    const struct {
        const char* ValueName;
        bool Enabled;
        int LinkCom;
    } cases[] = {{"\\Device\\Silabser0", true, 7}, {"\\Device\\Serial0", false, kDefaultLinkCom}};
    for (const auto& c : cases) {
        // The key is removed before each case, so each window sees only its own single port.
        registry.RemoveKey(kSerialPortsKey);
        AddPort(c.ValueName, 7);
        TDlgLectureInformation& w = Make();
        EXPECT_EQ(w.ButtonLectureInfo.Enabled(), c.Enabled) << c.ValueName;
        EXPECT_EQ(w.DeviceLink.ComNumber, c.LinkCom) << c.ValueName;
    }
}

// The serial number 1234 appears padded to ten digits, as "0000001234", and software version (2,
// 10) prints as "2.10".
TEST_F(WindowTest, ACompleteReadingWritesItsFourteenLinesInEitherLanguage) {
    sim::TalvinoConfig config;
    config.SetSerialNumber(1234);
    config.CircuitVersion = 7;
    config.SetSoftwareVersion(2, 10);
    AddMakerPortWithDevice(config);
    const struct {
        LanguageIndex Language;
        std::vector<std::string> Instructions;
        std::vector<std::string> Reading;
    } cases[] = {
        {kFrench,
         kFrenchInstructions,
         {"Appareil connecté", " ", "Vérification du type d'appareil.",
          "Vous avez bien connecté un appareil Talvino.", " ",
          "Le numéro de série est : 0000001234.", " La version du circuit est 7 ",
          " La version du logiciel est 2.10", "Transmission réussie", " ",
          " Le transfert des données est reussi.", " ", "---------------------------",
          "Vous pouvez effectuer une nouvelle lecture sur un autre appareil Talvino"}},
        {kEnglish,
         kEnglishInstructions,
         {"Device Connected", " ", "Checking of the unit.", "You have connected the Talvino unit.",
          " ", "Serial number is : 0000001234.", " The circuit version is 7 ",
          " The software version is 2.10", "Transfert successfully", " ",
          " The data transfer succeeded.", " ", "---------------------------",
          "You can now read another Talvino device"}},
    };
    for (const auto& c : cases) {
        fs::create_directories(dir);
        TDlgLectureInformation& w = Make();
        w.SetConfigFileName((dir / "TalvinoV1.CFG").string());
        // Setting the language the window already has writes nothing; setting another language
        // writes the six instruction lines again after what the memo already holds.
        w.SetLanguage(c.Language);
        const size_t before = static_cast<size_t>(w.MemoInformation.Lines.Count());
        ASSERT_TRUE(Read());
        std::vector<std::string> expected = c.Instructions;
        expected.insert(expected.end(), c.Reading.begin(), c.Reading.end());
        // Subtracting 6 starts the comparison at the last set of instructions. In the French case,
        // before is 6 because nothing was rewritten, so the whole memo is compared; in the English
        // case, before is 12 (six French, then six English lines), so the comparison starts at the
        // English lines.
        EXPECT_EQ(LinesAfter(before - 6), expected) << c.Language;
        // A successful reading beeps once with MB_OK and shows no box; the beeps are cleared below
        // for the next language.
        EXPECT_EQ(beeps.Beeps, std::vector<unsigned>{MB_OK});
        EXPECT_TRUE(boxes.Boxes.empty());
        ExpectIdle();
        beeps.Beeps.clear();
    }
}

// One failing reading: the device setup, the lines expected after the six instructions, and the
// text of its one error box.
struct FailureCase {
    const char* Name;
    sim::TalvinoConfig Config;
    sim::TalvinoFaults Faults;
    std::vector<std::string> Lines;
    std::string Box;
};

FailureCase WrongDevice() {
    FailureCase c{"wrong device", {}, {}, {}, {}};
    // A device reporting type "X12" is refused as not being a Talvino, after the connection lines
    // have already been written.
    c.Config.TypeCode = "X12";
    c.Lines = {"Appareil connecté", " ", "Vérification du type d'appareil.", " ",
               "Mauvais type d'appareil"};
    c.Box =
        "Le type d'appareil ne correspond pas à un appareil Talvino.\n\n\rL'appareil n'est "
        "pas un appareil Talvino!";
    return c;
}

// The device answers the connection and its type, then falls silent before the serial number.
FailureCase StopsAnswering() {
    FailureCase c{"stops answering", {}, {}, {}, {}};
    c.Faults.StopAnsweringAfter = 1 + 6;  // the connection reply and the type code
    c.Lines = {"Appareil connecté",
               " ",
               "Vérification du type d'appareil.",
               "Vous avez bien connecté un appareil Talvino.",
               " ",
               " ",
               "Erreur de transmission"};
    c.Box =
        "Une erreur de transmission est survenue.\n\n\r Vous pouvez essayer de recommencer un "
        "autre transfert.";
    return c;
}

TEST_F(WindowTest, AFailedReadingShowsItsTitleAndBoxThenReturnsToThePortWatch) {
    // Each case rebuilds the port, the registry entry and the window. The window is reset before
    // the port is replaced, because it refers to that port.
    for (const FailureCase& c : {WrongDevice(), StopsAnswering()}) {
        window.reset();
        port = std::make_unique<sim::SimPort>(clock);
        registry.RemoveKey(kSerialPortsKey);
        AddMakerPortWithDevice(c.Config, c.Faults);
        boxes.Boxes.clear();
        beeps.Beeps.clear();
        Make();
        // Read succeeds because a failure also brings ReadStep back to 0; it is the memo and the
        // box that tell the two apart.
        ASSERT_TRUE(Read()) << c.Name;
        EXPECT_EQ(LinesAfter(6), c.Lines) << c.Name;
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Name;
        EXPECT_EQ(boxes.Boxes[0].Text, c.Box) << c.Name;
        EXPECT_EQ(boxes.Boxes[0].Caption, "Erreur") << c.Name;
        // A failed reading beeps with MB_ICONHAND instead of the MB_OK of a successful one.
        EXPECT_EQ(beeps.Beeps, std::vector<unsigned>{MB_ICONHAND}) << c.Name;
        // The connection is ended before the box: the device is back to waiting for a request.
        EXPECT_FALSE(port->Line(kMakerCom).Device.Connected()) << c.Name;
        ExpectIdle();
    }
}

// The device never answers, so the memo stays as built and the reading stays at step 1. The link
// sends one connect request per tick at the 300 ms interval, and only the quit button stays
// usable.
TEST_F(WindowTest, ASilentDeviceLeavesTheMemoAloneAndIsAskedAgainOnEveryTick) {
    sim::TalvinoFaults faults;
    faults.Silent = true;
    AddMakerPortWithDevice({}, faults);
    TDlgLectureInformation& w = Make();
    w.ButtonLectureInfo.Click();
    for (size_t tick = 1; tick <= 3; ++tick) {
        Tick();
        // The running total equals the tick number (1, 2, 3), so there is exactly one request per
        // tick and nothing is sent in bursts.
        EXPECT_EQ(ConnectRequests(), tick);
        EXPECT_EQ(w.Reading->ReadStep, 1);
        EXPECT_EQ(Lines(), kFrenchInstructions);
        EXPECT_FALSE(w.ButtonLectureInfo.Enabled());
        EXPECT_FALSE(w.ButtonConfigPort.Enabled());
        EXPECT_FALSE(w.ButtonChoixLangue.Enabled());
        EXPECT_TRUE(w.ButtonQuitter.Enabled());
        EXPECT_EQ(w.TimerGestConnection.Interval(), 300u);
    }
}

TEST_F(WindowTest, ThePortWatchFollowsTheChosenPort) {
    AddPort("\\Device\\Serial0", 1);
    TDlgLectureInformation& w = Make();
    const struct {
        const char* What;
        std::vector<std::pair<const char*, int>> Ports;
        bool ForceButton;  // the button's state before the tick
        bool Enabled;
        int LinkCom;
    } steps[] = {
        // The first search already chose COM1: no change, the button stays as it was.
        {"same port", {{"\\Device\\Serial0", 1}}, false, false, kDefaultLinkCom},
        {"maker port appears",
         {{"\\Device\\Serial0", 1}, {"\\Device\\Silabser0", 5}},
         false,
         true,
         5},
        {"same again, button off", {{"\\Device\\Silabser0", 5}}, false, false, 5},
        {"same again, button on", {{"\\Device\\Silabser0", 5}}, true, true, 5},
        {"no port left", {}, true, false, 5},
        // Nobody chose it: the link follows, the button waits for the port settings dialog.
        {"another port", {{"\\Device\\Serial3", 9}}, false, false, 9},
    };
    for (const auto& s : steps) {
        registry.RemoveKey(kSerialPortsKey);
        // The key is recreated empty, so the "no port left" step lists no port at all.
        registry.AddKey(kSerialPortsKey);
        for (const auto& [name, com] : s.Ports) {
            AddPort(name, com);
        }
        // The button is forced into a state before each tick. Where a step expects that same
        // state, the tick left the button alone; where it differs, the tick decided it.
        w.ButtonLectureInfo.SetEnabled(s.ForceButton);
        Tick();
        EXPECT_EQ(w.ButtonLectureInfo.Enabled(), s.Enabled) << s.What;
        EXPECT_EQ(w.DeviceLink.ComNumber, s.LinkCom) << s.What;
        EXPECT_EQ(w.Reading->ReadStep, 0) << s.What;
    }
}

// The maker's adapter is pulled out in the middle of a reading while COM1 stays listed: the
// reading ends in the transfer error box with the adapter's port already let go. The watch then
// falls back to COM1 but keeps the read button disabled, and nothing reaches COM1 until the user
// confirms it in the port settings dialog; from then on COM1 is the user's port.
TEST_F(WindowTest, AFallbackPortIsNotReadUntilTheUserConfirmsIt) {
    constexpr int kOtherCom = 1;
    sim::TalvinoFaults faults;
    faults.HangUpAfter = 1 + 6 + 3;  // the accept, the type and part of the serial number
    AddMakerPortWithDevice({}, faults);
    const sim::SimLine& other = port->AddDevice(kOtherCom);
    std::vector<bool> adapterOpenAtBox;
    // Records whether the adapter's line was still open when the box appeared, so that the test
    // can check the port was released before the user saw the error.
    SetMessageBoxHook([&](const MessageBoxRequest& request) {
        adapterOpenAtBox.push_back(port->Line(kMakerCom).Open);
        boxes.Boxes.push_back(request);
        return mrOk;
    });
    AddPort("\\Device\\Serial0", kOtherCom);
    TDlgLectureInformation& w = Make();
    ASSERT_TRUE(w.ButtonLectureInfo.Enabled());

    enum class Action { Read, Tick, PressDisabled, Confirm };
    const struct {
        const char* What;
        bool AdapterListed;
        Action Do;
        bool Enabled;  // the read button afterwards
        int LinkCom;
        ReadingOutcome Outcome;  // of the last reading
        bool OtherUsed;          // anything reached COM1 so far
    } steps[] = {
        {"adapter pulled out mid-reading", false, Action::Read, true, kMakerCom,
         ReadingOutcome::Failed, false},
        {"the watch falls back to COM1", false, Action::Tick, false, kOtherCom,
         ReadingOutcome::Failed, false},
        {"the disabled button pressed", false, Action::PressDisabled, false, kOtherCom,
         ReadingOutcome::Failed, false},
        {"COM1 confirmed in the dialog", false, Action::Confirm, true, kOtherCom,
         ReadingOutcome::Failed, false},
        {"a reading", false, Action::Read, true, kOtherCom, ReadingOutcome::Done, true},
        {"adapter back", true, Action::Tick, true, kMakerCom, ReadingOutcome::Done, true},
        {"adapter gone, the confirmed port remains", false, Action::Tick, true, kOtherCom,
         ReadingOutcome::Done, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.What);
        // Each step rebuilds the list, with COM1 always present and the adapter only where
        // AdapterListed says; the window notices the change at its next tick.
        registry.RemoveKey(kSerialPortsKey);
        AddPort("\\Device\\Serial0", kOtherCom);
        if (s.AdapterListed) {
            AddPort("\\Device\\Silabser0", kMakerCom);
        }
        switch (s.Do) {
            case Action::Read:
                ASSERT_TRUE(Read());
                break;
            case Action::Tick:
                Tick();
                break;
            case Action::PressDisabled:
                w.ButtonLectureInfo.Click();
                // The click on the disabled button must start nothing: three ticks later ReadStep
                // is still 0 and nothing has reached COM1.
                for (int i = 0; i < 3; ++i) {
                    Tick();
                }
                break;
            case Action::Confirm: {
                // Item 0 is COM1, the only listed port. Confirming it makes COM1 the user's
                // choice, which the watch then keeps after the adapter leaves again.
                seams::ModalAction modal([](TForm& form) {
                    auto& dialog = dynamic_cast<TConfPort&>(form);
                    seams::ClickItem(dialog.RadioGroupPortSerie, 0);
                    dialog.Validation.Click();
                });
                w.ButtonConfigPort.Click();
                break;
            }
        }
        EXPECT_EQ(w.ButtonLectureInfo.Enabled(), s.Enabled);
        EXPECT_EQ(w.DeviceLink.ComNumber, s.LinkCom);
        EXPECT_EQ(w.Reading->ReadStep, 0);
        EXPECT_EQ(w.Reading->Result().Outcome, s.Outcome);
        // Either opening COM1 or sending on it counts as use, so even an open with no bytes sent
        // before confirmation would fail the check.
        EXPECT_EQ(other.OpenCount > 0 || !other.Transcript.empty(), s.OtherUsed);
    }
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // The one box of the whole sequence is the transfer error text, the same as in the
    // stops-answering case, because the device hung up in the middle of the serial number.
    EXPECT_EQ(boxes.Boxes[0].Text, StopsAnswering().Box);
    EXPECT_EQ(adapterOpenAtBox, std::vector<bool>{false}) << "let go before the box";
}

TEST_F(WindowTest, ALanguageChangeKeepsTheResultsAndWritesTheSettingsFile) {
    AddMakerPortWithDevice();
    fs::create_directories(dir);
    const fs::path file = dir / "TalvinoV1.CFG";
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName(file.string());
    ASSERT_TRUE(Read());
    const std::vector<std::string> afterReading = Lines();
    // Twenty lines: the six French instructions and the fourteen lines of a complete reading.
    ASSERT_EQ(afterReading.size(), 20u);

    w.SetLanguage(kEnglish);
    std::vector<std::string> expected = afterReading;
    expected.insert(expected.end(), kEnglishInstructions.begin(), kEnglishInstructions.end());
    EXPECT_EQ(Lines(), expected);
    // The settings file holds the language index as "Langue=<n>;" followed by "\n\r"; here the
    // index is 1, for English.
    EXPECT_EQ(ReadFile(file), std::string("Langue=1;\n\r"));
    EXPECT_EQ(w.Caption(), "Reading the information of the Talvino device");

    const struct {
        const TButton* Button;
        const char* Caption;
    } captions[] = {{&w.ButtonQuitter, "&Exit"},
                    {&w.ButtonLectureInfo, "Read information"},
                    {&w.ButtonConfigPort, "Serial port settings"},
                    {&w.ButtonChoixLangue, "Language choice"}};
    int widest = 0;
    for (const auto& c : captions) {
        EXPECT_EQ(c.Button->Caption(), c.Caption);
        // Every button gets the widest caption's text width plus 20, so all four share one width.
        // The window is then as wide as the quit button's left edge plus that width plus 14.
        widest = std::max(widest, w.TextWidth(c.Caption) + 20);
    }
    for (const auto& c : captions) {
        EXPECT_EQ(c.Button->Width(), widest) << c.Caption;
    }
    // Offscreen there is no frame: the outer width is the client width.
    EXPECT_EQ(w.Width(), w.ButtonQuitter.Left() + widest + 14);
    EXPECT_EQ(w.ButtonConfigPort.Top(), 84);

    // The current language and values that name no language change nothing and write nothing.
    fs::remove(file);
    // The file was removed just before, so a write by any of these calls would make it exist
    // again.
    for (const LanguageIndex value : {kEnglish, LanguageIndex{2}, LanguageIndex{0xFFFFFFFF}}) {
        w.SetLanguage(value);
        EXPECT_EQ(w.Language, kEnglish) << value;
        EXPECT_EQ(Lines().size(), expected.size()) << value;
        EXPECT_FALSE(fs::exists(file)) << value;
    }

    // Back to French: French captions, their own widest width, six French lines.
    w.SetLanguage(kFrench);
    EXPECT_EQ(ReadFile(file), std::string("Langue=0;\n\r"));
    // expected holds the twenty reading lines and the six English lines; the French instructions
    // come after all of them.
    EXPECT_EQ(LinesAfter(expected.size()), kFrenchInstructions);
    EXPECT_EQ(w.ButtonConfigPort.Caption(), "Configuration du Port");
    EXPECT_EQ(w.ButtonLectureInfo.Width(),
              w.TextWidth("Lecture des informations") + 20);  // the widest French caption
}

TEST_F(WindowTest, ASettingsFileThatCannotBeCreatedFailsAfterTheTextsSwitched) {
    // A directory takes the settings file's name, so creating the file has to fail.
    fs::create_directories(dir / "TalvinoV1.CFG");
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName((dir / "TalvinoV1.CFG").string());
    // The write comes after the switch: when EFCreateError is thrown, the language and captions
    // have already changed and stay changed.
    EXPECT_THROW(w.SetLanguage(kEnglish), EFCreateError);
    EXPECT_EQ(w.Language, kEnglish);
    EXPECT_EQ(w.ButtonQuitter.Caption(), "&Exit");
}

TEST_F(WindowTest, ThePortDialogHandsItsChoiceToTheLinkAndAlwaysEnablesReading) {
    AddPort("\\Device\\Serial0", 1);
    AddPort("\\Device\\Serial1", 6);
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName((dir / "unused").string());
    // Only plain serial ports are listed, so reading starts disabled and only the dialog enables
    // it.
    ASSERT_FALSE(w.ButtonLectureInfo.Enabled());
    w.Language = kEnglish;  // the dialog is given the window's language
    // Starting from 99 shows that the dialog really took the window's language and did not keep a
    // default.
    LanguageIndex dialogLanguage = 99;
    seams::ModalAction modal([&](TForm& form) {
        auto& dialog = dynamic_cast<TConfPort&>(form);
        dialogLanguage = dialog.Language;
        // Item 1 is the second listed port, COM6.
        seams::ClickItem(dialog.RadioGroupPortSerie, 1);
        dialog.Validation.Click();
    });
    w.ButtonConfigPort.Click();
    EXPECT_EQ(dialogLanguage, kEnglish);
    EXPECT_EQ(w.DeviceLink.ComNumber, 6);
    EXPECT_TRUE(w.ButtonLectureInfo.Enabled());
}

TEST_F(WindowTest, TheLanguageDialogsChoiceBecomesTheWindowsLanguage) {
    fs::create_directories(dir);
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName((dir / "TalvinoV1.CFG").string());
    TFormPtr<TDialogChoixLangue> dialog(new TDialogChoixLangue(nullptr));
    // The window opens the language dialog through this global pointer, which is set back to null
    // before the dialog is destroyed.
    DialogChoixLangue = dialog.get();
    seams::ModalAction modal([&](TForm& form) {
        auto& d = dynamic_cast<TDialogChoixLangue&>(form);
        seams::ClickItem(d.RadioGroupSelectLangue, 1);
        d.OKBtn.Click();
    });
    w.ButtonChoixLangue.Click();
    DialogChoixLangue = nullptr;
    EXPECT_EQ(w.Language, kEnglish);
    EXPECT_EQ(ReadFile(dir / "TalvinoV1.CFG"), std::string("Langue=1;\n\r"));
}

TEST_F(WindowTest, ClosingDuringAReadingEndsTheConnectionAndClosesThePort) {
    AddMakerPortWithDevice();
    TDlgLectureInformation& w = Make();
    w.ButtonLectureInfo.Click();
    Tick();
    Tick();
    // After two ticks the reading is at step 3 with the device connected, which is the point the
    // close must undo.
    ASSERT_EQ(w.Reading->ReadStep, 3);
    ASSERT_TRUE(port->Line(kMakerCom).Device.Connected());
    w.ButtonQuitter.Click();
    EXPECT_FALSE(w.Visible());
    // The disconnect and the port close are checked only once the window is destroyed; the quit
    // click alone only hides it.
    window.reset();
    EXPECT_FALSE(port->Line(kMakerCom).Device.Connected());
    EXPECT_FALSE(port->Line(kMakerCom).Open);
}

// The keyboard alone, as a user without a mouse works: the read button has the focus, Space
// starts a reading, the disabled button hands the focus to the memo, and the read button has it
// back once the reading is over, so that Space or Enter reads the next device; a reading that
// fails ends the same way.
TEST_F(WindowTest, TheKeyboardAloneReadsOneDeviceAfterAnother) {
    sim::TalvinoConfig otherType;
    otherType.TypeCode = "X12";
    const struct {
        const char* Name;
        sim::TalvinoConfig Config;
        std::string Last;  // the reading's last line
        size_t Boxes;
    } cases[] = {
        {"a Talvino",
         {},
         "Vous pouvez effectuer une nouvelle lecture sur un autre appareil Talvino",
         0},
        {"another type", otherType, "Mauvais type d'appareil", 1},
    };
    for (const auto& c : cases) {
        window.reset();
        port = std::make_unique<sim::SimPort>(clock);
        registry.RemoveKey(kSerialPortsKey);
        AddMakerPortWithDevice(c.Config);
        boxes.Boxes.clear();
        TDlgLectureInformation& w = Make();
        w.Show();
        seams::ProcessEvents();
        ASSERT_TRUE(w.ButtonLectureInfo.Focused()) << c.Name;
        // Both keys are tried in turn on the same window, each running a whole reading, so the
        // second key also proves that the focus came back to the read button.
        for (const seams::Key key : {seams::Key::Space, seams::Key::Enter}) {
            const char* how = key == seams::Key::Space ? "Space" : "Enter";
            seams::PressKey(w, key);
            EXPECT_EQ(w.Reading->ReadStep, 1) << c.Name << ": " << how << " starts no reading";
            // The read button disables itself when the reading starts, so the focus moves to the
            // memo.
            EXPECT_TRUE(w.MemoInformation.Focused()) << c.Name << ", " << how;
            for (int i = 0; i < kMaxTicks && w.Reading->ReadStep != 0; ++i) {
                Tick();
            }
            EXPECT_EQ(Lines().back(), c.Last) << c.Name << ", " << how;
            EXPECT_TRUE(w.ButtonLectureInfo.Focused()) << c.Name << ", " << how;
        }
        // Two readings per case, so the other-type device gives two boxes and the Talvino gives
        // none.
        EXPECT_EQ(boxes.Boxes.size(), 2 * c.Boxes) << c.Name;
    }
}

// Tab from the memo reaches the buttons, also when the read button is disabled at the start
// (no adapter) and the memo has the focus; Shift+Tab goes back; Alt+Q quits.
TEST_F(WindowTest, TabFromTheMemoReachesEveryButtonAndAltQuits) {
    // No port is listed, so the read button starts disabled and the memo holds the first focus.
    TDlgLectureInformation& w = Make();
    w.Show();
    seams::ProcessEvents();
    ASSERT_FALSE(w.ButtonLectureInfo.Enabled());
    EXPECT_TRUE(w.MemoInformation.Focused());
    const struct {
        bool Shift;
        const TControl* Focus;
        const char* Name;
    } steps[] = {
        {false, &w.ButtonChoixLangue, "language button"}, {false, &w.ButtonQuitter, "quit button"},
        {false, &w.ButtonConfigPort, "port button"},      {false, &w.MemoInformation, "memo"},
        {true, &w.ButtonConfigPort, "port button"},       {true, &w.ButtonQuitter, "quit button"}};
    for (const auto& step : steps) {
        seams::PressKey(w, seams::Key::Tab, step.Shift);
        EXPECT_TRUE(step.Focus->Focused())
            << (step.Shift ? "Shift+Tab to " : "Tab to ") << step.Name;
    }
    // Alt+Q matches the accelerator in the French quit caption "&Quitter".
    seams::PressAlt(w, 'q');
    EXPECT_FALSE(w.Visible());
}

// The language changed without the mouse: Tab to the language button, Space, then in the
// dialog Tab to the languages, an arrow to English, Enter for OK.
TEST_F(WindowTest, TheLanguageChangesByKeyboardAlone) {
    AddMakerPortWithDevice();
    fs::create_directories(dir);
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName((dir / "TalvinoV1.CFG").string());
    TFormPtr<TDialogChoixLangue> dialog(new TDialogChoixLangue(nullptr));
    DialogChoixLangue = dialog.get();
    w.Show();
    seams::ProcessEvents();
    // Two Tabs take the focus from the read button, which the adapter enabled, to the language
    // button.
    seams::PressKey(w, seams::Key::Tab);
    seams::PressKey(w, seams::Key::Tab);
    ASSERT_TRUE(w.ButtonChoixLangue.Focused());
    std::string caption;
    seams::ModalAction modal([&](TForm& form) {
        seams::PressKey(form, seams::Key::Tab);
        seams::PressKey(form, seams::Key::Right);
        // The caption is read before Enter, so the English title shows that the dialog takes on
        // the selected language before OK is pressed.
        caption = form.Caption();
        seams::PressKey(form, seams::Key::Enter);
    });
    seams::PressKey(w, seams::Key::Space);
    DialogChoixLangue = nullptr;
    EXPECT_EQ(caption, "Language choice");
    EXPECT_EQ(w.Language, kEnglish);
    EXPECT_EQ(w.ButtonQuitter.Caption(), "&Exit");
    EXPECT_EQ(ReadFile(dir / "TalvinoV1.CFG"), std::string("Langue=1;\n\r"));
}

}  // namespace

TEST_F(WindowTest, EveryCaptionIsExactInBothLanguages) {
    AddPort("\\Device\\Serial0", 1);
    fs::create_directories(dir);
    TDlgLectureInformation& w = Make();
    w.SetConfigFileName((dir / "TalvinoV1.CFG").string());
    const struct {
        LanguageIndex Language;
        const char* Window;
        const char* Quitter;
        const char* LectureInfo;
        const char* ConfigPort;
        const char* ChoixLangue;
    } cases[] = {
        {kEnglish, "Reading the information of the Talvino device", "&Exit", "Read information",
         "Serial port settings", "Language choice"},
        {kFrench, "Lecture des Information de l'appareil Talvino", "&Quitter",
         "Lecture des informations", "Configuration du Port", "Choix de la Langue"},
    };
    for (const auto& c : cases) {
        // English comes first, because setting French on a window that starts in French would
        // change nothing; switching back then applies the French captions again.
        w.SetLanguage(c.Language);
        EXPECT_EQ(w.Caption(), c.Window) << c.Language;
        EXPECT_EQ(w.ButtonQuitter.Caption(), c.Quitter) << c.Language;
        EXPECT_EQ(w.ButtonLectureInfo.Caption(), c.LectureInfo) << c.Language;
        EXPECT_EQ(w.ButtonConfigPort.Caption(), c.ConfigPort) << c.Language;
        EXPECT_EQ(w.ButtonChoixLangue.Caption(), c.ChoixLangue) << c.Language;
    }
}

// The window's end-of-reading messages keep their numbers: whoever posts 1025 or 1027 to the
// window, through the message queue, gets the failed or the done handler.
TEST_F(WindowTest, TheEndMessagesArriveByTheirNumbers) {
    constexpr uint32_t kReadFailed = 1025;  // WM_USER + 1, wParam the reason
    constexpr uint32_t kReadDone = 1027;    // WM_USER + 3
    EXPECT_EQ(WM_READ_FAILED, kReadFailed);
    EXPECT_EQ(WM_READ_DONE, kReadDone);

    AddMakerPortWithDevice();
    TDlgLectureInformation& w = Make();
    const size_t before = static_cast<size_t>(w.MemoInformation.Lines.Count());
    // Posted with no reading running, so the handlers act on the message number and its wParam
    // reason alone.
    ASSERT_TRUE(PostMessage(w.Handle(), kReadFailed, kReasonWrongDevice, 0));
    seams::DeliverPostedMessages();
    // On a failure, the window adds a blank line and the failure title, then shows the box with
    // its beep.
    EXPECT_EQ(LinesAfter(before), (std::vector<std::string>{" ", "Mauvais type d'appareil"}));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text,
              "Le type d'appareil ne correspond pas à un appareil Talvino.\n\n\rL'appareil n'est "
              "pas un appareil Talvino!");
    EXPECT_EQ(beeps.Beeps, std::vector<unsigned>{MB_ICONHAND});

    const size_t afterFailed = static_cast<size_t>(w.MemoInformation.Lines.Count());
    beeps.Beeps.clear();
    ASSERT_TRUE(PostMessage(w.Handle(), kReadDone, 0, 0));
    seams::DeliverPostedMessages();
    // The done handler adds four lines: the success line, a blank line, a separator and the
    // invitation to read another device.
    EXPECT_EQ(LinesAfter(afterFailed),
              (std::vector<std::string>{
                  " Le transfert des données est reussi.", " ", "---------------------------",
                  "Vous pouvez effectuer une nouvelle lecture sur un autre appareil Talvino"}));
    EXPECT_EQ(beeps.Beeps, std::vector<unsigned>{MB_OK});
    EXPECT_EQ(boxes.Boxes.size(), 1u) << "no box for a reading that went through";
    // Both messages leave the window idle with its timer back on the watch interval.
    ExpectIdle();
}
