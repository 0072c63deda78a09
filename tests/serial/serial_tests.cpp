/*
 * Tests the POSIX serial backend on a pseudo-terminal whose master side plays the device. PtyTest
 * registers the slave node as COM5 in a FakePortMap, so the backend opens it through the map. The
 * test then writes the device's bytes to the master and reads the slave's settings from it.
 * MakeLineTermios and ParityMarkDecoder are also tested alone, with no tty. The tty tests cover
 * exclusive opening and its release from a signal handler, read and write time-outs timed on the
 * steady clock, purging, passing every byte value unchanged, a device that goes away, and
 * descriptor leaks. SetUp gives each PtyTest a fresh master and map entry, and TearDown closes the
 * master.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial/line_termios_posix.h"
#include "platform/serial/posix_serial.h"
#include "pty_rate.h"
#include "tests/serial_contract/link_line.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// kCom, the "COM5" data that SetUp registers and kPath must name the same port, or every Open in
// the fixture finds nothing.
constexpr int kCom = 5;
const std::string kPath = "\\\\.\\COM5";

// The map as a test wants it; DeviceNodeFor of the base class works over Scan().
class FakePortMap : public PortMap {
  public:
    // Scan hands back a copy of ports on each call, so a test may add entries after the backend is
    // built, as PortThatIsNotThereGivesFileNotFound does.
    std::vector<PortInfo> ports;
    std::vector<PortInfo> Scan() override { return ports; }
};

using contract::kLinkTimeouts;
using contract::LinkDcb;

// Uses the steady clock, so a change of wall-clock time cannot move the timing bounds; the result
// is truncated to whole milliseconds.
int64_t MsSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
        .count();
}

// The directory iterator holds a descriptor of its own while it walks /proc/self/fd, but it does
// so on every call, so two counts still compare equal.
size_t OpenFdCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// A pseudo-terminal registered as COM5; the test plays the device on the master side.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // makes a write to a full master fail rather than hang. grantpt and unlockpt must succeed
        // before the slave can be opened.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        PortInfo info;
        info.comNumber = kCom;
        info.valueName = "\\Device\\Serial0";
        info.data = "COM5";
        // ptsname returns a static buffer, so the node name is copied into the entry at once,
        // before any other pty call.
        info.deviceNode = ptsname(master_);
        info.driver = "Serial";
        info.fromUserMap = true;
        map_.ports.push_back(info);
    }
    void TearDown() override {
        // master_ is already -1 when DeviceGoneMidReadGivesAnErrorAtOnceAndNoSignal has closed it,
        // so it is not closed twice.
        if (master_ >= 0) {
            close(master_);
        }
    }

    // Applies the link's DCB and time-outs from the shared contract, so a test starts from the
    // link's own settings. A failure is recorded with EXPECT and may return nullptr, which each
    // caller checks with ASSERT.
    std::unique_ptr<SerialPort> OpenLinkPort() {
        OpenResult opened = backend_.Open(kPath);
        EXPECT_EQ(opened.error, kErrorSuccess);
        if (opened.port) {
            EXPECT_EQ(opened.port->SetState(LinkDcb()), kErrorSuccess);
            EXPECT_EQ(opened.port->SetTimeouts(kLinkTimeouts), kErrorSuccess);
        }
        return std::move(opened.port);
    }

    void DeviceSends(const Bytes& bytes) {
        // A short write fails the test; because the master is non-blocking, a full buffer shows up
        // here instead of blocking.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Whether the kernel holds the slave in exclusive mode; a second descriptor asks, which only
    // root may open then. -1 when it cannot be asked.
    int SlaveExclusive() const {
        const int fd = open(map_.ports.front().deviceNode.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        // Starts at -1, so a failed TIOCGEXCL query reports -1 and not 0.
        int exclusive = -1;
        ioctl(fd, TIOCGEXCL, &exclusive);
        close(fd);
        return exclusive;
    }

    FakePortMap map_;
    PosixSerialBackend backend_{map_};
    int master_ = -1;
};

// Both opens go through the same backend. SlaveExclusive must still read 0 while the first port is
// held, so the refusal comes from the backend's lock and not from TIOCEXCL. After the first port
// closes, a third open succeeds.
TEST_F(PtyTest, OpenIsExclusiveAlsoForRoot) {
    OpenResult first = backend_.Open(kPath);
    ASSERT_EQ(first.error, kErrorSuccess);
    ASSERT_NE(first.port, nullptr);

    OpenResult second = backend_.Open(kPath);
    EXPECT_EQ(second.error, kErrorAccessDenied);
    EXPECT_EQ(second.port, nullptr);

    // The refused opener must have left the owner's port working.
    ASSERT_EQ(first.port->SetState(LinkDcb()), kErrorSuccess);
    ASSERT_EQ(first.port->SetTimeouts(kLinkTimeouts), kErrorSuccess);
    DeviceSends({0x5A});
    uint8_t byte = 0;
    size_t received = 0;
    EXPECT_EQ(first.port->Read(&byte, 1, received), kErrorSuccess);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(byte, 0x5A);

    // The lock alone refuses the second opener: a pseudo-terminal outlives our descriptor, and
    // an exclusive mode left by an owner killed before its close would refuse every later
    // ordinary opener.
    EXPECT_EQ(SlaveExclusive(), 0);
    EXPECT_EQ(first.port->Close(), kErrorSuccess);
    OpenResult third = backend_.Open(kPath);
    EXPECT_EQ(third.error, kErrorSuccess);
}

// What a signal handler calls before the process ends lets the port go at once, while the
// process that held it still lives.
TEST_F(PtyTest, ReleaseAtSignalLetsTheHeldPortGo) {
    // The two pipes set the order of events. The child reports 'o' or 'x' after its open, waits
    // for the parent's byte, releases its ports, reports 'r', and then stays alive.
    std::array<int, 2> toParent{};
    std::array<int, 2> toChild{};
    ASSERT_EQ(pipe(toParent.data()), 0);
    ASSERT_EQ(pipe(toChild.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends only through _exit, so the forked copy never returns into gtest and runs no
    // atexit handlers or destructors.
    if (child == 0) {
        const OpenResult held = backend_.Open(kPath);
        char step = held.port ? 'o' : 'x';
        if (write(toParent[1], &step, 1) != 1 || read(toChild[0], &step, 1) != 1) {
            _exit(1);
        }
        ReleaseHeldPortsAtSignal();
        step = 'r';
        if (write(toParent[1], &step, 1) != 1) {
            _exit(1);
        }
        pause();  // still alive, the port object never closed: only the release let it go
        _exit(0);
    }
    char step = 0;
    ASSERT_EQ(read(toParent[0], &step, 1), 1);
    EXPECT_EQ(step, 'o');
    // While the child holds the port, an open in the parent is refused, so the lock holds across
    // processes.
    EXPECT_EQ(backend_.Open(kPath).error, kErrorAccessDenied);
    ASSERT_EQ(write(toChild[1], &step, 1), 1);
    ASSERT_EQ(read(toParent[0], &step, 1), 1);
    EXPECT_EQ(step, 'r');
    EXPECT_EQ(SlaveExclusive(), 0);
    // This open succeeds while the child is still alive in pause(), so only
    // ReleaseHeldPortsAtSignal can have let the port go. The child is then killed and reaped.
    EXPECT_EQ(backend_.Open(kPath).error, kErrorSuccess);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The parent closes all four pipe ends; the child's copies go with the child.
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        close(fd);
    }
}

TEST_F(PtyTest, PortThatIsNotThereGivesFileNotFound) {
    PortInfo vanished = map_.ports.front();
    vanished.comNumber = 6;
    vanished.data = "COM6";
    vanished.deviceNode = "/nonexistent/ttyTalvino";
    map_.ports.push_back(vanished);
    for (const std::string& path :
         std::vector<std::string>{"\\\\.\\COM9", "\\\\.\\COM6", "COM5", "\\\\.\\COM", "\\\\.\\COM0",
                                  map_.ports.front().deviceNode}) {
        SCOPED_TRACE(path);
        OpenResult opened = backend_.Open(path);
        EXPECT_EQ(opened.error, kErrorFileNotFound);
        EXPECT_EQ(opened.port, nullptr);
    }
}

// Changes only the framing fields, so every other field keeps the link's value.
Dcb WithFraming(uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits,
                uint32_t fParity) {
    Dcb dcb = LinkDcb();
    dcb.BaudRate = rate;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fParity = fParity;
    return dcb;
}

// The framing as the tty is told it. A pseudo-terminal forces 8 bits without parity, so this is
// where data bits and parity can be seen.
TEST(LineTermiosTest, FramingRawModeAndNoFlowControl) {
    struct Case {
        Dcb dcb;
        tcflag_t size;
        tcflag_t parityBits;
        bool twoStopBits;
    };
    // The parity values 3 and 4 and the stop-bit value 1 stand as plain numbers, named by their
    // trailing comments. Mark must become PARENB|PARODD|CMSPAR, space must become PARENB|CMSPAR,
    // and 1.5 stop bits must set CSTOPB.
    const Case cases[] = {
        {LinkDcb(), CS8, PARENB, false},
        {WithFraming(14400, 7, kParityOdd, kStopBitsTwo, 0), CS7, PARENB | PARODD, true},
        {WithFraming(256000, 8, kParityNone, kStopBitsOne, 0), CS8, 0, false},
        {WithFraming(300, 5, 3, 1, 1), CS5, PARENB | PARODD | CMSPAR, true},     // mark, 1.5
        {WithFraming(600, 6, 4, kStopBitsOne, 0), CS6, PARENB | CMSPAR, false},  // space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dcb.BaudRate << " bit/s");
        // Start from a cooked tty with flow control, as a fresh terminal is.
        termios tio{};
        // The tty starts with flags that MakeLineTermios must clear, so the checks below prove it
        // clears them and does not only set its own.
        tio.c_iflag = ICRNL | IXON | IXOFF | ISTRIP;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_cflag = CS7 | PARENB | CRTSCTS | B38400;
        tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        tio.c_cc[VMIN] = 1;
        // termios has no speed constant for 14400 or 256000, so for those two rates rateInFlags
        // must stay false.
        bool rateInFlags = false;
        ASSERT_EQ(detail::MakeLineTermios(c.dcb, tio, rateInFlags), kErrorSuccess);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD);
        // With fParity, INPCK and PARMRK turn on together and IGNPAR stays off. A parity error
        // then arrives marked in the byte stream instead of dropped, and ParityMarkDecoder removes
        // those marks.
        EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), c.dcb.fParity != 0 ? INPCK | PARMRK : 0);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | IGNPAR), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // VMIN and VTIME of zero mean a kernel read never blocks, so the waiting that the
        // time-outs need is left to the backend's poll.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
        EXPECT_EQ(rateInFlags, c.dcb.BaudRate != 14400 && c.dcb.BaudRate != 256000);
    }
}

// Each case changes one field of the link DCB, so the error belongs to that field. Out-of-range
// framing and a DTR handshake give invalid parameter; CTS flow and XON/XOFF give not supported.
TEST(LineTermiosTest, SettingsTheBackendCannotHonourAreRefused) {
    struct Case {
        const char* what;
        void (*change)(Dcb&);
        WinError expected;
    };
    const Case cases[] = {
        {"rate 0", [](Dcb& d) { d.BaudRate = 0; }, kErrorInvalidParameter},
        {"9 data bits", [](Dcb& d) { d.ByteSize = 9; }, kErrorInvalidParameter},
        {"4 data bits", [](Dcb& d) { d.ByteSize = 4; }, kErrorInvalidParameter},
        {"parity 5", [](Dcb& d) { d.Parity = 5; }, kErrorInvalidParameter},
        {"stop bits 3", [](Dcb& d) { d.StopBits = 3; }, kErrorInvalidParameter},
        {"DTR handshake", [](Dcb& d) { d.fDtrControl = 2; }, kErrorInvalidParameter},
        {"CTS flow", [](Dcb& d) { d.fOutxCtsFlow = 1; }, kErrorNotSupported},
        {"XON/XOFF", [](Dcb& d) { d.fInX = 1; }, kErrorNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dcb dcb = LinkDcb();
        c.change(dcb);
        termios tio{};
        bool rateInFlags = false;
        EXPECT_EQ(detail::MakeLineTermios(dcb, tio, rateInFlags), c.expected);
    }
}

// Every rate, including the two with no termios constant, is checked twice: once as the master
// reports the slave's settings, and once as GetState reports them back.
TEST_F(PtyTest, LineSettingsAndEveryRateReachTheTty) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    for (const uint32_t rate : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u,
                                38400u, 56000u, 57600u, 115200u, 128000u, 256000u}) {
        SCOPED_TRACE(rate);
        // Alternate the parity check and the stop bits so that each setting is seen to change.
        const bool check = rate % 2 == 0;
        Dcb dcb =
            WithFraming(rate, 8, kParityEven, check ? kStopBitsOne : kStopBitsTwo, check ? 1 : 0);
        ASSERT_EQ(port->SetState(dcb), kErrorSuccess);

        // The master reports the slave's settings.
        termios tio{};
        ASSERT_EQ(tcgetattr(master_, &tio), 0);
        // The rate as read on the master must equal the requested rate exactly, not a nearby
        // standard speed.
        EXPECT_EQ(TtyRate(master_), rate);
        EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), check ? INPCK | PARMRK : 0);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, !check);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);

        // GetState must return the requested rate, parity check and stop bits, together with fixed
        // values for the length, RTS control and XonLim.
        Dcb back;
        ASSERT_EQ(port->GetState(back), kErrorSuccess);
        EXPECT_EQ(back.DCBlength, 28u);
        EXPECT_EQ(back.BaudRate, rate);
        EXPECT_EQ(back.fParity, dcb.fParity);
        EXPECT_EQ(back.StopBits, dcb.StopBits);
        EXPECT_EQ(back.fRtsControl, kRtsControlEnable);
        EXPECT_EQ(back.XonLim, 100);
    }
}

// volatile sig_atomic_t is the object type the standard lets a signal handler write; the test body
// reads it after the calls return.
volatile sig_atomic_t gAlarms = 0;
volatile sig_atomic_t gHangups = 0;

void CountAlarm(int) {
    // Written as an assignment, because ++ and compound assignment on a volatile are deprecated in
    // C++20.
    gAlarms = gAlarms + 1;
}
void CountHangup(int) {
    gHangups = gHangups + 1;
}

// A signal handler installed without SA_RESTART, so every signal interrupts poll().
class ScopedHandler {
  public:
    // The value-initialised action leaves sa_flags at zero, so SA_RESTART is off. The previous
    // action is saved and restored in the destructor; copying is deleted so the restore happens
    // exactly once.
    ScopedHandler(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &previous_);
    }
    ~ScopedHandler() { sigaction(signal_, &previous_, nullptr); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

  private:
    int signal_;
    struct sigaction previous_ {};
};

// With the link time-outs on an empty line, the read must succeed with nothing received and the
// byte left untouched. received starts at 99 to show it is overwritten. A SIGALRM every 100 ms
// must neither end the read early nor stretch it past its time-out.
TEST_F(PtyTest, OneByteReadOnSilentLineEndsEmptyAfterItsTimeoutAlsoUnderSignals) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ScopedHandler alarmHandler(SIGALRM, CountAlarm);
    for (const bool withSignals : {false, true}) {
        SCOPED_TRACE(withSignals ? "SIGALRM every 100 ms" : "no signals");
        gAlarms = 0;
        if (withSignals) {
            // The first alarm comes after 100 ms and then one every 100 ms, so a read of about
            // 1100 ms takes at least five.
            const itimerval every100ms{{0, 100000}, {0, 100000}};
            setitimer(ITIMER_REAL, &every100ms, nullptr);
        }
        uint8_t byte = 0xAA;
        size_t received = 99;
        const auto start = SteadyClock::now();
        const WinError error = port->Read(&byte, 1, received);
        const int64_t elapsed = MsSince(start);
        // The timer is stopped before any check, so no alarm lands in a later assertion or test.
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);

        EXPECT_EQ(error, kErrorSuccess);
        EXPECT_EQ(received, 0u);
        EXPECT_EQ(byte, 0xAA);
        // Real time on a shared machine: 1100 ms nominal, generous on the late side.
        EXPECT_GE(elapsed, 1050);
        EXPECT_LE(elapsed, 1600);
        if (withSignals) {
            EXPECT_GE(gAlarms, 5);
        }
    }
}

TEST_F(PtyTest, ReadEndsWhenTheIntervalPassesAfterTheLastByte) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    // The fields are interval 200, multiplier 0, constant 5000, and then the write pair. The three
    // bytes arrive at once and 200 ms of silence ends the read; 150 ms is the lower bound to allow
    // for timer slack.
    ASSERT_EQ(port->SetTimeouts({200, 0, 5000, 0, 0}), kErrorSuccess);
    DeviceSends({0x31, 0x32, 0x33});
    Bytes buffer(10, 0);
    size_t received = 0;
    const auto start = SteadyClock::now();
    EXPECT_EQ(port->Read(buffer.data(), buffer.size(), received), kErrorSuccess);
    const int64_t elapsed = MsSince(start);
    buffer.resize(received);
    EXPECT_EQ(buffer, (Bytes{0x31, 0x32, 0x33}));
    // The 5000 ms total would be the fault; 200 ms of silence ends the read.
    EXPECT_GE(elapsed, 150);
    EXPECT_LE(elapsed, 2500);
}

TEST_F(PtyTest, AllOnesIntervalReadsReturnWithWhatIsThere) {
    constexpr uint32_t kAllOnes = 0xFFFFFFFF;
    struct Case {
        const char* what;
        CommTimeouts timeouts;
        Bytes sent;
        int64_t minMs;
        int64_t maxMs;
    };
    // These cases cover the two special forms. An all-ones interval alone returns at once with
    // whatever is queued. An all-ones interval and multiplier with a constant wait up to the
    // constant for a first byte: about 300 ms on an empty line, but no wait at all when two bytes
    // are already queued.
    const Case cases[] = {
        {"at once, empty line", {kAllOnes, 0, 0, 0, 0}, {}, 0, 500},
        {"at once, two bytes waiting", {kAllOnes, 0, 0, 0, 0}, {0x61, 0x62}, 0, 500},
        {"first byte, empty line", {kAllOnes, kAllOnes, 300, 0, 0}, {}, 250, 1500},
        {"first byte, two bytes waiting", {kAllOnes, kAllOnes, 5000, 0, 0}, {0x61, 0x62}, 0, 1500},
    };
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(port->SetTimeouts(c.timeouts), kErrorSuccess);
        if (!c.sent.empty()) {
            DeviceSends(c.sent);
            // Settling only: the bytes reach the input queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Bytes buffer(8, 0);
        size_t received = 0;
        const auto start = SteadyClock::now();
        EXPECT_EQ(port->Read(buffer.data(), buffer.size(), received), kErrorSuccess);
        const int64_t elapsed = MsSince(start);
        buffer.resize(received);
        EXPECT_EQ(buffer, c.sent);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
    }
}

// One byte is read first, so the rest of the burst sits queued when Purge runs; only the byte sent
// after the purge may come back.
TEST_F(PtyTest, PurgeDropsStaleInput) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    DeviceSends({0x11, 0xFF, 0x22, 0x33});
    uint8_t byte = 0;
    size_t received = 0;
    ASSERT_EQ(port->Read(&byte, 1, received), kErrorSuccess);
    ASSERT_EQ(received, 1u);
    // Settling only: the rest of the burst reaches the input queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_EQ(port->Purge(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear),
              kErrorSuccess);
    DeviceSends({0x44});
    // The 200 ms interval ends the read soon after 0x44, and the 2000 ms constant caps it if
    // nothing comes.
    ASSERT_EQ(port->SetTimeouts({200, 0, 2000, 0, 0}), kErrorSuccess);
    Bytes buffer(4, 0);
    ASSERT_EQ(port->Read(buffer.data(), buffer.size(), received), kErrorSuccess);
    buffer.resize(received);
    EXPECT_EQ(buffer, Bytes{0x44});
}

// With fParity 1, PARMRK makes the tty deliver a good 0xFF as 0xFF 0xFF, and the decoder must undo
// that. With fParity 0, the same bytes must pass with no decoding at all.
TEST_F(PtyTest, EveryByteValuePassesUnchangedWithAndWithoutParityCheck) {
    Bytes sent;
    for (int value = 0; value < 256; ++value) {
        sent.push_back(static_cast<uint8_t>(value));
    }
    // Runs that look like the tty's own marks must not be taken for them.
    sent.insert(sent.end(), {0xFF, 0x00, 0x41, 0xFF, 0xFF, 0x00, 0xFF});
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->SetTimeouts({0, 0, 3000, 0, 0}), kErrorSuccess);
    for (const uint32_t fParity : {1u, 0u}) {
        SCOPED_TRACE(fParity);
        Dcb dcb = LinkDcb();
        dcb.fParity = fParity;
        ASSERT_EQ(port->SetState(dcb), kErrorSuccess);
        DeviceSends(sent);
        // In odd pieces, so that marks are split between reads.
        Bytes got;
        // piece runs 1, 2, 3, 4, 5, 1, … (piece % 5 + 1) and is capped by what is still missing,
        // so the buffer of 8 is never overrun.
        for (size_t piece = 1; got.size() < sent.size(); piece = piece % 5 + 1) {
            uint8_t buffer[8] = {};
            size_t received = 0;
            ASSERT_EQ(port->Read(buffer, std::min(piece, sent.size() - got.size()), received),
                      kErrorSuccess);
            // A read that returns nothing stops the loop here; without this check the loop would
            // retry forever.
            ASSERT_GT(received, 0u) << "after " << got.size() << " bytes";
            got.insert(got.end(), buffer, buffer + received);
        }
        EXPECT_EQ(got, sent);
    }
}

// Feed takes the bytes as the tty delivers them with PARMRK. 0xFF 0xFF becomes one 0xFF; 0xFF 0x00
// x becomes x with the mark dropped; 0xFF followed by any other byte keeps both. Traced: 10, FF
// FF, FF 00 20, 30 gives 10 FF 20 30.
TEST(ParityMarkDecoderTest, MarksBecomeTheBytesAsReceived) {
    struct Case {
        Bytes fromTty;
        Bytes data;
    };
    const Case cases[] = {
        {{0xFF, 0xFF}, {0xFF}},        // a 0xFF byte
        {{0xFF, 0x00, 0x41}, {0x41}},  // 'A' with a parity error
        {{0xFF, 0x00, 0xFF}, {0xFF}},  // 0xFF with a parity error
        {{0xFF, 0x00, 0x00}, {0x00}},  // a break or 0 with an error
        {{0x10, 0xFF, 0xFF, 0xFF, 0x00, 0x20, 0x30}, {0x10, 0xFF, 0x20, 0x30}},
        {{0xFF, 0x42}, {0xFF, 0x42}},  // not a mark: kept whole
    };
    for (const Case& c : cases) {
        ParityMarkDecoder decoder;
        std::deque<uint8_t> out;
        for (const uint8_t byte : c.fromTty) {
            decoder.Feed(byte, out);
        }
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.data);
    }
    // A mark cut short by a purge does not swallow the next byte.
    ParityMarkDecoder decoder;
    std::deque<uint8_t> out;
    decoder.Feed(0xFF, out);
    decoder.Reset();
    decoder.Feed(0x00, out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes{0x00});
}

// The write time-out is also 10000 ms, so a write could not end by waiting it out either. The
// master closes after 200 ms from another thread. Then the read must fail within 3 s, later reads
// and writes must fail within 1 s, and neither SIGHUP nor SIGPIPE may reach a handler.
TEST_F(PtyTest, DeviceGoneMidReadGivesAnErrorAtOnceAndNoSignal) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->SetTimeouts({0, 0, 10000, 0, 10000}), kErrorSuccess);
    ScopedHandler hup(SIGHUP, CountHangup);
    ScopedHandler pipe(SIGPIPE, CountHangup);
    gHangups = 0;
    std::thread unplug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        close(master_);
        master_ = -1;
    });
    uint8_t byte = 0;
    size_t received = 0;
    const auto start = SteadyClock::now();
    const WinError error = port->Read(&byte, 1, received);
    const int64_t elapsed = MsSince(start);
    unplug.join();

    EXPECT_NE(error, kErrorSuccess);
    EXPECT_EQ(received, 0u);
    EXPECT_LE(elapsed, 3000) << "the 10000 ms time-out must not be waited out";

    // Later transfers fail at once too.
    const auto again = SteadyClock::now();
    EXPECT_NE(port->Read(&byte, 1, received), kErrorSuccess);
    size_t written = 0;
    EXPECT_NE(port->Write(&byte, 1, written), kErrorSuccess);
    EXPECT_LE(MsSince(again), 1000);
    // The port is destroyed before gHangups is checked, so its closing is covered by the check as
    // well.
    port.reset();
    EXPECT_EQ(gHangups, 0);
}

TEST_F(PtyTest, WriteToADeviceThatDoesNotReadEndsAtTheWriteTimeout) {
    std::unique_ptr<SerialPort> port = OpenLinkPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->SetTimeouts({0, 0, 0, 0, 300}), kErrorSuccess);
    // A megabyte goes to a master that never reads it, so the write cannot finish. It must stop
    // after the 300 ms write constant, return success, and report a partial count.
    const Bytes big(1 << 20, 0x55);
    size_t written = 0;
    const auto start = SteadyClock::now();
    EXPECT_EQ(port->Write(big.data(), big.size(), written), kErrorSuccess);
    const int64_t elapsed = MsSince(start);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    EXPECT_GE(elapsed, 250);
    EXPECT_LE(elapsed, 2000);
}

// A leak of even one descriptor per cycle would show after 1000 cycles. The open inside the braces
// is closed by its destructor, and the final open shows that no lock was left behind.
TEST_F(PtyTest, ThousandOpenCloseCyclesLeakNoDescriptorAndNoLock) {
    const size_t before = OpenFdCount();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        OpenResult opened = backend_.Open(kPath);
        ASSERT_EQ(opened.error, kErrorSuccess) << "cycle " << cycle;
        ASSERT_EQ(opened.port->Close(), kErrorSuccess) << "cycle " << cycle;
    }
    EXPECT_EQ(OpenFdCount(), before);
    // Dropping an open port closes it as well.
    {
        OpenResult opened = backend_.Open(kPath);
        ASSERT_EQ(opened.error, kErrorSuccess);
    }
    EXPECT_EQ(OpenFdCount(), before);
    EXPECT_EQ(backend_.Open(kPath).error, kErrorSuccess);
}

}  // namespace
}  // namespace platform
