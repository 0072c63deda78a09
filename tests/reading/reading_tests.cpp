/*
 * Drives ReadingSequence against a simulated Talvino device on a simulated serial port, with
 * virtual time and an in-memory registry, and checks each call it makes on the view. RecordingView
 * turns each view call into one text entry and queues posted messages, so a test compares the
 * whole ordered log with a list built from shared pieces such as the click calls and the
 * back-to-watch calls. A reading begins with Start, moves one step per Tick, and ends by posting a
 * done or failed message that the test delivers after the tick returns. At ReadStep 0 a tick
 * instead watches the registry's serial ports. Tests that need faults or pacing build their own
 * clock, port, link, view and sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/registry/memory_registry.h"
#include "reading/port_search.h"
#include "reading/reading_sequence.h"
#include "reading/windowless_reading.h"
#include "sim/sim_port.h"

namespace {

constexpr int kCom = 2;  // the port a fresh link opens

// Gives the name a button has in log entries; a value outside the three listed falls out of the
// switch and gets "?".
const char* ButtonName(ReadingButton which) {
    switch (which) {
        case ReadingButton::ButtonConfigPort:
            return "ButtonConfigPort";
        case ReadingButton::ButtonChoixLangue:
            return "ButtonChoixLangue";
        case ReadingButton::ButtonLectureInfo:
            return "ButtonLectureInfo";
    }
    return "?";
}

// Logs every call in order, one entry each; holds back the posted message as a message queue
// would, until the test delivers it.
class RecordingView : public ReadingView {
  public:
    // Every override appends exactly one entry, so comparing the whole log also catches a call
    // that is missing, extra or out of order.
    void AppendLine(const std::string& line) override { Log.push_back("line " + line); }
    void SetButtonEnabled(ReadingButton which, bool enabled) override {
        Log.push_back(std::string("button ") + ButtonName(which) + (enabled ? " 1" : " 0"));
    }
    void SetTimerInterval(uint32_t ms) override { Log.push_back("interval " + std::to_string(ms)); }
    void SetTimerEnabled(bool enabled) override { Log.push_back(enabled ? "timer 1" : "timer 0"); }
    // Besides logging, the message is queued with its reason, so the sequence handles it only when
    // the test delivers it, after the posting tick has returned.
    void PostReadFailed(uint32_t reason) override {
        Log.push_back("post failed " + std::to_string(reason));
        Posted.Post(WM_READ_FAILED, reason);
    }
    void PostReadDone() override {
        Log.push_back("post done");
        Posted.Post(WM_READ_DONE, 0);
    }
    void Beep(uint32_t type) override { Log.push_back("beep " + std::to_string(type)); }
    void ShowError(const std::string& text) override { Log.push_back("error " + text); }
    // The sequence asks the view for its language, so setting Lang decides which texts the
    // expected lines must hold.
    LanguageIndex Language() const override { return Lang; }

    // The memo's lines, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const std::string& entry : Log) {
            // The prefix "line " is five characters, so substr(5) keeps only the memo text; for
            // example "line  " gives " ".
            if (entry.starts_with("line ")) {
                lines.push_back(entry.substr(5));
            }
        }
        return lines;
    }
    // The entries after the last marker given.
    std::vector<std::string> After(const std::string& marker) const {
        // Searching from the end finds the last marker, and base() of that reverse iterator points
        // just past it, so the marker is left out. If the marker is absent the search returns
        // rend, whose base is begin, and the whole log comes back.
        const auto last = std::find(Log.rbegin(), Log.rend(), marker);
        return {last.base(), Log.end()};
    }

    // French unless a test sets another language, which is why most expected texts are French.
    LanguageIndex Lang = kFrench;
    std::vector<std::string> Log;
    PostedMessages Posted;
};

// The sequence on a simulated Talvino device on COM2, virtual time and an in-memory registry.
class ReadingTest : public ::testing::Test {
  protected:
    // The device behind the fixture's line; tests change its configuration and faults between
    // readings on the same sequence.
    sim::TalvinoDevice& Device() { return line.Device; }

    // The marker comes before Start so expected logs can tell the click's calls from the first
    // tick's.
    void Click() {
        view.Log.push_back("-- click");
        sequence.Start();
    }
    // One tick, then the message it posted, delivered from the loop after the tick returned.
    void Tick() {
        view.Log.push_back("-- tick");
        // The callback runs on delivery before the sequence handles the message, as "-- message"
        // comes ahead of the handler's lines. It records ReadStep at that moment, so a test can
        // see which step the reading ended in.
        TickThenDeliver(sequence, view.Posted, [this](const PostedMessage&) {
            StepAtPost = sequence.ReadStep;
            view.Log.push_back("-- message");
        });
    }
    // A click and ticks until the reading has ended; false when it never ends.
    bool Read() {
        Click();
        // StepAtPost gets a value only once a message has been delivered. A test that reads again
        // must reset it first, or Read returns true after a single tick.
        for (int tick = 0; tick < kMaxTicks; ++tick) {
            Tick();
            if (StepAtPost) {
                return true;
            }
        }
        return false;
    }
    // Connection requests the PC has sent so far.
    size_t ConnectRequests() const {
        // Counts every byte equal to CmdConnect across all PC-to-device events, so several
        // requests carried in one write count separately.
        size_t count = 0;
        for (const sim::TranscriptEvent& event : line.Transcript) {
            if (event.Dir == sim::Direction::PcToDevice) {
                count += static_cast<size_t>(std::ranges::count(event.Bytes, CW38::CmdConnect));
            }
        }
        return count;
    }

    // Bounds Read and the stop loop, so a sequence that never ends fails the test instead of
    // looping forever.
    static constexpr int kMaxTicks = 20;  // a reading takes six ticks after connecting

    // Members are built in declaration order and each uses those above it: the port needs the
    // clock, the line comes from the port, the link needs port and clock, and the sequence needs
    // link, port search and view. Reordering them would hand an unbuilt object to a constructor.
    platform::VirtualClock clock;
    sim::SimPort port{clock};
    // The device sits on kCom, so a reading reaches it without any registry entries being set up.
    sim::SimLine& line = port.AddDevice(kCom);
    platform::MemoryRegistry registry;
    PortSearch ports{registry};
    CW38 link{{port, clock, {}}};
    RecordingView view;
    ReadingSequence sequence{link, ports, view};
    std::optional<int32_t> StepAtPost;  // ReadStep when the reading's end was posted
};

// What Start does on a click, in this order: all three buttons disabled, then the timer set to 300
// ms and started.
const std::vector<std::string> kClickCalls = {"-- click",
                                              "button ButtonConfigPort 0",
                                              "button ButtonChoixLangue 0",
                                              "button ButtonLectureInfo 0",
                                              "interval 300",
                                              "timer 1"};
// What ending a reading restores once its message is handled: the three buttons enabled again and
// the timer back to a 2000 ms interval.
const std::vector<std::string> kBackToWatch = {
    "button ButtonConfigPort 1", "button ButtonChoixLangue 1", "button ButtonLectureInfo 1",
    "interval 2000", "timer 1"};

// The left side is taken by value and the right one appended, so pieces combine into a new list
// and the shared constants stay unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole log of a reading that goes through, around its fourteen lines.
std::vector<std::string> CompleteReadingLog(const std::vector<std::string>& lines) {
    auto l = [&](size_t i) { return "line " + lines.at(i); };
    return kClickCalls +
           std::vector<std::string>{"-- tick",    l(0),      l(1),  "-- tick", l(2),  l(3),
                                    l(4),         "-- tick", l(5),  "-- tick", l(6),  "-- tick",
                                    l(7),         "-- tick", l(8),  "timer 0", l(9),  "post done",
                                    "-- message", "beep 0",  l(10), l(11),     l(12), l(13)} +
           kBackToWatch;
}

// One language and the fourteen memo lines a full reading must write in it.
struct CompleteCase {
    LanguageIndex language;
    std::vector<std::string> lines;
};

TEST_F(ReadingTest, CompleteReadingWritesFourteenLinesInOrder) {
    const std::vector<CompleteCase> cases = {
        {kFrench,
         {"Appareil connecté", " ", "Vérification du type d'appareil.",
          "Vous avez bien connecté un appareil Talvino.", " ",
          "Le numéro de série est : 0012345678.", " La version du circuit est 5 ",
          " La version du logiciel est 2.10", "Transmission réussie", " ",
          " Le transfert des données est reussi.", " ", "---------------------------",
          "Vous pouvez effectuer une nouvelle lecture sur un autre appareil Talvino"}},
        {kEnglish,
         {"Device Connected", " ", "Checking of the unit.", "You have connected the Talvino unit.",
          " ", "Serial number is : 0012345678.", " The circuit version is 5 ",
          " The software version is 2.10", "Transfert successfully", " ",
          " The data transfer succeeded.", " ", "---------------------------",
          "You can now read another Talvino device"}},
    };
    // Configured once for both languages: each reading ends with the device disconnected and
    // ReadStep back at 0, so the next case starts afresh on the same sequence.
    Device().Config().SetSerialNumber(12345678);
    Device().Config().CircuitVersion = 5;
    Device().Config().SetSoftwareVersion(2, 10);
    for (const CompleteCase& c : cases) {
        SCOPED_TRACE(c.language);
        // Only the log and the end marker are reset; the sequence, link and device carry over from
        // the previous case.
        view.Log.clear();
        StepAtPost.reset();
        view.Lang = c.language;

        ASSERT_TRUE(Read());

        EXPECT_EQ(view.Log, CompleteReadingLog(c.lines));
        EXPECT_EQ(sequence.ReadStep, 0);
        EXPECT_FALSE(Device().Connected()) << "the connection is ended";
        // The result holds the decoded values as numbers, apart from the text written to the memo.
        const ReadingResult& result = sequence.Result();
        EXPECT_EQ(result.Outcome, ReadingOutcome::Done);
        EXPECT_EQ(result.LinkFailure, 0);
        EXPECT_EQ(result.SerialNumber, 12345678u);
        EXPECT_EQ(result.CircuitVersion, 5u);
        EXPECT_EQ(result.SoftwareMajor, 2u);
        EXPECT_EQ(result.SoftwareMinor, 10u);
    }
}

TEST_F(ReadingTest, SerialNumberIsPrintedWithAtLeastTenDigits) {
    // The serial number is zero-padded to ten digits: 1234 becomes 0000001234, while 4294967295,
    // the largest 32-bit value, already has ten digits and is written as it is.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "0000000000"}, {1234, "0000001234"}, {4294967295u, "4294967295"}};
    for (const auto& [serial, digits] : cases) {
        view.Log.clear();
        StepAtPost.reset();
        Device().Config().SetSerialNumber(serial);
        ASSERT_TRUE(Read());
        // The sixth memo line is the serial number line, as in the full reading; the language
        // stays the default French.
        EXPECT_EQ(view.Lines().at(5), "Le numéro de série est : " + digits + ".");
        EXPECT_EQ(sequence.Result().SerialNumber, serial);
    }
}

TEST_F(ReadingTest, WrongDeviceEndsWithTheWrongDeviceBox) {
    for (const char* type : {"W37", "w38"}) {
        SCOPED_TRACE(type);
        view.Log.clear();
        StepAtPost.reset();
        Device().Config().TypeCode = type;

        ASSERT_TRUE(Read());

        // The type check fails in the same tick that writes its verification line, so the end is
        // posted at step 2 and the memo never gets the accepted line.
        EXPECT_EQ(StepAtPost, 2);
        const std::vector<std::string> expected =
            kClickCalls +
            std::vector<std::string>{"-- tick",
                                     "line Appareil connecté",
                                     "line  ",
                                     "-- tick",
                                     "line Vérification du type d'appareil.",
                                     "timer 0",
                                     "post failed 0",
                                     "-- message",
                                     "line  ",
                                     "line Mauvais type d'appareil",
                                     "beep 16",
                                     "error Le type d'appareil ne correspond pas à un appareil "
                                     "Talvino.\n\n\rL'appareil n'est pas un appareil Talvino!"} +
            kBackToWatch;
        // Reason 0 is posted for the wrong device; the handler writes a blank and a title line,
        // beeps, shows the box, then restores the watch state.
        EXPECT_EQ(view.Log, expected);
        EXPECT_EQ(sequence.ReadStep, 0);
        EXPECT_FALSE(Device().Connected());
        EXPECT_EQ(sequence.Result().Outcome, ReadingOutcome::Failed);
        EXPECT_EQ(sequence.Result().FailureReason, kReasonWrongDevice);
        // LinkFailure holds the link's own error code, kept apart from the posted reason.
        EXPECT_EQ(sequence.Result().LinkFailure, ErrWrongDevice);
    }
}

// One step the device falls silent in, with what must already be in the memo and the result.
struct StopCase {
    const char* step;
    size_t bytesBeforeSilence;  // what the device still sends: mid-answer of the step
    // ReadStep when the failure is posted: 2 for the type check up to 5 for the software version.
    int32_t failingStep;
    std::vector<std::string> lines;  // the memo before the failure's own lines
    int valuesRead;                  // serial number, circuit version, software version
};

// A device that stops answering is a transfer error, whatever step it stops in: no value line
// for that step and no success.
TEST_F(ReadingTest, DeviceThatStopsAnsweringEndsAsTransferError) {
    // Bytes the device sends: 1 to accept the connection, 6 for the type code, 8 for the
    // serial number, 2 for the circuit version, 4 for the software version.
    const std::vector<std::string> connected = {"Appareil connecté", " ",
                                                "Vérification du type d'appareil."};
    // Each memo prefix extends the previous one by the lines of one more successful step, so a
    // case's expected memo is everything written before its failing step.
    const std::vector<std::string> accepted =
        connected + std::vector<std::string>{"Vous avez bien connecté un appareil Talvino.", " "};
    const std::vector<std::string> serial =
        accepted + std::vector<std::string>{"Le numéro de série est : 0012345678."};
    const std::vector<std::string> circuit =
        serial + std::vector<std::string>{" La version du circuit est 3 "};
    // Each count stops the device partway through a step's answer: 1 + 2 is the acceptance byte
    // and 2 of the 6 type code bytes, 1 + 6 + 4 is half of the 8 serial bytes, and the last two
    // stop after 1 of 2 and 2 of 4 bytes.
    const std::vector<StopCase> cases = {
        {"type check", 1 + 2, 2, connected, 0},
        {"serial number", 1 + 6 + 4, 3, accepted, 0},
        {"circuit version", 1 + 6 + 8 + 1, 4, serial, 1},
        {"software version", 1 + 6 + 8 + 2 + 2, 5, circuit, 2},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.step);
        // Each case builds its own clock, port, link, view and sequence because the fault goes in
        // when the device is added; only the fixture's port search is shared.
        platform::VirtualClock stepClock;
        sim::SimPort stepPort{stepClock};
        sim::TalvinoFaults faults;
        faults.StopAnsweringAfter = c.bytesBeforeSilence;
        stepPort.AddDevice(kCom, sim::TalvinoDevice({}, faults));
        CW38 stepLink{{stepPort, stepClock, {}}};
        RecordingView stepView;
        ReadingSequence stepSequence{stepLink, ports, stepView};

        stepSequence.Start();
        // Ticking stops as soon as anything is posted, so exactly one message is waiting and it is
        // delivered by hand below.
        for (int tick = 0; tick < kMaxTicks && stepView.Posted.Empty(); ++tick) {
            stepView.Log.push_back("-- tick");
            stepSequence.Tick();
        }
        ASSERT_EQ(stepView.Posted.Numbers(), (std::vector<uint32_t>{WM_READ_FAILED}));
        EXPECT_EQ(stepSequence.ReadStep, c.failingStep);
        // ReadStep was checked before this delivery, since handling the failure resets it to 0.
        DeliverMessage(stepSequence, stepView.Posted.Take());

        EXPECT_EQ(stepView.Lines(),
                  (c.lines + std::vector<std::string>{" ", "Erreur de transmission"}));
        // Only the type check writes a line in the tick that fails, its verification line; the
        // later steps fail before writing anything.
        const std::vector<std::string> stepLines =
            c.failingStep == 2 ? std::vector<std::string>{"line Vérification du type d'appareil."}
                               : std::vector<std::string>{};
        const std::vector<std::string> expected =
            stepLines +
            std::vector<std::string>{
                "timer 0",
                "post failed 1",
                "line  ",
                "line Erreur de transmission",
                "beep 16",
                "error Une erreur de transmission est survenue.\n\n\r Vous pouvez "
                "essayer de recommencer un autre transfert."} +
            kBackToWatch;
        // After the last tick marker, the failing tick stops the timer and posts reason 1, then
        // the delivered message writes the transfer error title, beeps and shows the box.
        EXPECT_EQ(stepView.After("-- tick"), expected);
        EXPECT_EQ(stepSequence.ReadStep, 0);
        const ReadingResult& result = stepSequence.Result();
        EXPECT_EQ(result.Outcome, ReadingOutcome::Failed);
        EXPECT_EQ(result.FailureReason, kReasonTransferError);
        EXPECT_NE(result.LinkFailure, 0);
        // Values read before the device stopped stay in the result. The software version is never
        // set, because every case stops at or before that step.
        EXPECT_EQ(result.SerialNumber.has_value(), c.valuesRead >= 1);
        EXPECT_EQ(result.CircuitVersion.has_value(), c.valuesRead >= 2);
        EXPECT_FALSE(result.SoftwareMajor.has_value());
        EXPECT_FALSE(result.SoftwareMinor.has_value());
    }
}

// What the first tick of a reading puts on the line and how long it blocks, for each way a
// device can fail to accept: one connection request and no line in the memo, with the port left
// open only while the device may still answer.
TEST_F(ReadingTest, AConnectionTickThatIsNotAcceptedSendsOneRequest) {
    constexpr uint8_t kStrayByte = 0x42;  // neither acceptance nor refusal
    sim::TalvinoFaults silent;
    silent.Silent = true;
    sim::TalvinoFaults refusing;
    refusing.RefuseConnection = true;
    sim::TalvinoFaults stray;
    stray.StrayConnectionReply = kStrayByte;
    // Expected durations, traced from the cases: silence costs the 1000 ms purge pause, 1 ms for
    // the one request byte and the 1100 ms time-out. A refusal costs 2 ms for two bytes plus a
    // second 1000 ms pause. A stray reply costs only the pause and its two bytes.
    const struct {
        const char* Name;
        sim::TalvinoFaults Faults;
        std::vector<uint8_t> FromDevice;
        uint32_t Ms;  // purge pause, line time of the bytes, then the read time-out if silent
        bool PortOpen;
    } cases[] = {
        {"silent", silent, {}, 1000 + 1 + 1100, true},
        // A refusal costs a second purge pause, and the port is given up.
        {"refusing", refusing, {CW38::RepRefused}, 1000 + 2 + 1000, false},
        {"stray byte", stray, {kStrayByte}, 1000 + 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::VirtualClock tickClock;
        sim::SimPort tickPort{tickClock};
        // With pacing, the simulated line costs time for each byte it carries, which the expected
        // durations include.
        tickPort.SetPacing(true);
        sim::SimLine& tickLine = tickPort.AddDevice(kCom, sim::TalvinoDevice({}, c.Faults));
        CW38 tickLink{{tickPort, tickClock, {}}};
        RecordingView tickView;
        ReadingSequence tickSequence{tickLink, ports, tickView};

        tickSequence.Start();
        // Taken after Start, so only the tick's own entries are compared.
        const size_t logBefore = tickView.Log.size();
        const uint32_t start = tickClock.GetTickCount();
        tickSequence.Tick();
        EXPECT_EQ(tickClock.GetTickCount() - start, c.Ms);
        std::vector<uint8_t> sent;
        std::vector<uint8_t> received;
        // Splits the transcript by direction, so each side is compared as one joined byte
        // sequence.
        for (const sim::TranscriptEvent& event : tickLine.Transcript) {
            std::vector<uint8_t>& bytes = event.Dir == sim::Direction::PcToDevice ? sent : received;
            bytes.insert(bytes.end(), event.Bytes.begin(), event.Bytes.end());
        }
        EXPECT_EQ(sent, std::vector<uint8_t>{CW38::CmdConnect});
        EXPECT_EQ(received, c.FromDevice);
        EXPECT_EQ(tickLine.Open, c.PortOpen);
        EXPECT_EQ(tickView.Log.size(), logBefore) << "no line, no button, no message";
        // ReadStep stays 1, so the next tick tries to connect again.
        EXPECT_EQ(tickSequence.ReadStep, 1);
    }
}

TEST_F(ReadingTest, SilentDeviceIsRetriedOnEveryTickWithoutALine) {
    Device().Faults().Silent = true;
    Click();
    size_t requests = 0;
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        // Each tick must add at least one connection request, showing the connection is retried on
        // every tick rather than waited on.
        EXPECT_GT(ConnectRequests(), requests) << "tick " << tick;
        requests = ConnectRequests();
        EXPECT_EQ(sequence.ReadStep, 1);
    }
    EXPECT_EQ(view.Log, (kClickCalls + std::vector<std::string>{"-- tick", "-- tick", "-- tick"}))
        << "no line, the buttons stay disabled, the timer runs on";

    // Once the device answers, the very next tick connects, writes the connected lines and moves
    // to step 2.
    Device().Faults().Silent = false;
    Tick();
    EXPECT_EQ(view.After("-- tick"),
              (std::vector<std::string>{"line Appareil connecté", "line  "}));
    EXPECT_EQ(sequence.ReadStep, 2);
}

// One registry state or confirmation, with the view calls and link port it must produce.
struct WatchCase {
    const char* what;
    std::vector<std::string> ports;       // COMn listed in the registry at this tick
    std::vector<std::string> makerPorts;  // COMn of the maker's adapter listed with them
    bool confirm;                         // the user confirms the dialog's port, no tick
    std::vector<std::string> calls;       // what the tick or the confirmation does
    int32_t comNumber;                    // the link's port afterwards; kUntouched: not set
};

constexpr int32_t kUntouched = 99;  // put in the link before each tick to see a SetPortNumber

// The read button is enabled only for a port of the maker's adapter or the port the user
// confirmed; the link follows the search's choice either way.
TEST_F(ReadingTest, PortWatchFollowsTheChosenPort) {
    const std::vector<std::string> on = {"button ButtonLectureInfo 1"};
    const std::vector<std::string> off = {"button ButtonLectureInfo 0"};
    // Cases run in order on one fixture, so each depends on what the ones before left. For
    // example, COM7 alone first falls back with the button off; PortConfirmed turns it on; and
    // when COM7 returns after COM3 the button turns on again with no new confirmation.
    const std::vector<WatchCase> cases = {
        {"maker's adapter", {}, {"COM5"}, false, on, 5},
        {"nothing changed", {}, {"COM5"}, false, {}, kUntouched},
        {"another port beside it", {"COM7"}, {"COM5"}, false, {}, kUntouched},
        {"adapter gone, fallback", {"COM7"}, {}, false, off, 7},
        {"fallback confirmed", {"COM7"}, {}, true, on, 7},
        {"no port left", {}, {}, false, off, kUntouched},
        {"nothing changed", {}, {}, false, {}, kUntouched},
        {"a port nobody chose", {"COM3"}, {}, false, off, 3},
        {"the confirmed port again", {"COM7"}, {}, false, on, 7},
        {"the held port is kept", {"COM3", "COM7"}, {}, false, {}, kUntouched},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<platform::SnapshotValue> values;
        for (const std::string& com : c.ports) {
            // Each value is a REG_SZ string with its terminating null; the value name marks the
            // port as a plain serial port or as the maker's adapter.
            values.push_back({"\\Device\\Serial" + com, platform::kRegSz, com + '\0'});
        }
        for (const std::string& com : c.makerPorts) {
            values.push_back({"\\Device\\Silabser" + com, platform::kRegSz, com + '\0'});
        }
        // Replacing all values of the serial-ports key models the port list as it stands at this
        // tick.
        registry.AddKey(kSerialPortsKey).values = values;
        link.ComNumber = kUntouched;
        view.Log.clear();

        if (c.confirm) {
            // A confirmation runs without a tick, so its calls alone are compared.
            sequence.PortConfirmed();
        } else {
            sequence.Tick();
        }

        EXPECT_EQ(view.Log, c.calls);
        EXPECT_EQ(link.ComNumber, c.comNumber);
        // The watch never starts a reading: ReadStep stays 0 in every case.
        EXPECT_EQ(sequence.ReadStep, 0);
    }
}

struct FailedCase {
    uint32_t reason;
    LanguageIndex language;
    const char* title;  // nullptr: no line
    const char* box;    // nullptr: no box
};

TEST_F(ReadingTest, ReadFailedWritesTheReasonsTitleAndBox) {
    const std::vector<FailedCase> cases = {
        {0, kEnglish, "Wrong unit type",
         "The device is not a Talvino unit.\n\n\rThe device is not a Talvino unit."},
        {1, kEnglish, "Transfer error",
         "A error transfer  occured.\n\n\r Try aain another transfert"},
        {2, kFrench, "Programmation abandonnée! Mauvais numéro de série.", nullptr},
        {2, kEnglish, "Programming failed! wrong serial number.", nullptr},
        {3, kFrench, "Erreur d'écriture en E²PROM",
         "Une erreur d'écriture en EEPROM est survenue.\n\n\r Vous pouvez essayer de recommencer "
         "un autre transfert.\n\r"},
        {3, kEnglish, "EEPROM write error",
         "A write eerpom error occured.\n\n\r Try aain another transfert"},
        {7, kFrench, nullptr, "Une erreur s'est produite"},
        {7, kEnglish, nullptr, "An error occured "},
    };
    for (const FailedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << " language " << c.language);
        view.Log.clear();
        view.Lang = c.language;
        // A step partway through a reading, so the test also sees ReadFailed reset it to 0.
        sequence.ReadStep = 3;

        // Called directly with no tick or device traffic, so only the reporting for the reason is
        // checked.
        sequence.ReadFailed(c.reason);

        // Every reason writes a blank line first and beeps 16. The title and box depend on the
        // reason: reason 2 gets no box and reason 7 gets no title.
        std::vector<std::string> expected = {"line  "};
        if (c.title) {
            expected.push_back(std::string("line ") + c.title);
        }
        expected.push_back("beep 16");
        if (c.box) {
            expected.push_back(std::string("error ") + c.box);
        }
        EXPECT_EQ(view.Log, expected + kBackToWatch);
        EXPECT_EQ(sequence.ReadStep, 0);
        EXPECT_EQ(sequence.Result().FailureReason, c.reason);
    }
}

TEST_F(ReadingTest, AnyStepBeyondTheLastFinishes) {
    // Steps past 5 and negative steps, down to INT32_MIN, all take the finishing branch.
    for (int32_t step : {6, 7, -1, INT32_MIN}) {
        SCOPED_TRACE(step);
        view.Log.clear();
        // Clears the message posted by the previous case, so each case's post is the only one
        // queued.
        view.Posted.Clear();
        sequence.ReadStep = step;

        sequence.Tick();

        // The finishing tick writes success, stops the timer, writes a blank and posts done; the
        // rest happens only when that message is delivered.
        EXPECT_EQ(view.Log, (std::vector<std::string>{"line Transmission réussie", "timer 0",
                                                      "line  ", "post done"}));
        EXPECT_EQ(sequence.ReadStep, step) << "kept until the message is handled";
    }
}

}  // namespace
