/*
 * Guest-side helpers for the rig tests: a line-based request channel to the host, waits for the
 * USB adapter to leave or come back, a child-process runner for the reader program, and the byte
 * trace that a complete device reading should leave. Each Host call writes one request line on the
 * virtio port and blocks until a line starting "ok" or a refusal comes back, so requests run one
 * after another. Reader forks the program with its stdout and stderr on pipes, Pump drains those
 * pipes into Out and Err, and Wait reaps the child, killing it once its bound has passed. A global
 * environment starts both simulators and opens the UART to the serial group before any test runs.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/rig/rig_guest.h"

namespace fs = std::filesystem;

namespace rig {
namespace {

constexpr const char* kChannel = "/dev/vport0p1";  // the virtio serial port the host listens on
constexpr int kHostAnswersMs = 120000;             // the host's slowest answer: a simulator start
constexpr const char* kReaderPath = "/bin/talvino-read";
constexpr int kLookEveryMs = 20;  // how often a wait looks at its condition

const char* LineName(Line line) {
    return line == Line::Uart ? "uart" : "usbline";
}

// Opened on the first call and kept open for the whole process. An opening that failed stays
// failed, and each Ask reports it.
platform::UniqueFd& Channel() {
    static platform::UniqueFd fd(::open(kChannel, O_RDWR | O_CLOEXEC));
    return fd;
}

}  // namespace

// Reads the answer one byte at a time, so nothing after the newline is taken from the channel. "ok
// 1A 2B" gives "1A 2B" and a bare "ok" gives an empty string; any other line is a refusal. Every
// failure is recorded with ADD_FAILURE and returns an empty string, so callers carry on.
std::string Host::Ask(const std::string& request, bool busy) {
    platform::UniqueFd& fd = Channel();
    if (!fd.Valid()) {
        ADD_FAILURE() << "no control channel " << kChannel;
        return {};
    }
    const std::string line = request + '\n';
    if (::write(fd.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "cannot ask the host: " << request;
        return {};
    }
    std::string answer;
    const Clock::time_point start = Clock::now();
    char c = 0;
    while (MsSince(start) < kHostAnswersMs) {
        pollfd pfd{fd.Get(), POLLIN, 0};
        // With busy set, poll does not wait, so the loop spins on the CPU instead of sleeping.
        // Otherwise each poll waits up to 1000 ms (20 × 50). Either way, the whole answer is
        // bounded by kHostAnswersMs.
        if (::poll(&pfd, 1, busy ? 0 : kLookEveryMs * 50) <= 0) {
            continue;
        }
        // A zero-byte or failed read ends the wait at once and is reported as no answer.
        if (::read(fd.Get(), &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            if (answer.rfind("ok", 0) == 0) {
                return answer.size() > 3 ? answer.substr(3) : std::string();
            }
            ADD_FAILURE() << "the host refused '" << request << "': " << answer;
            return {};
        }
        answer += c;
    }
    ADD_FAILURE() << "no answer from the host to '" << request << "'";
    return {};
}

// For example, Line::Uart with {"--serial", "5"} asks "sim uart --serial 5".
void Host::StartSim(Line line, const std::vector<std::string>& args) {
    std::string request = std::string("sim ") + LineName(line);
    for (const std::string& arg : args) {
        request += ' ' + arg;
    }
    Ask(request);
}

void Host::Send(Line line, const std::vector<uint8_t>& bytes) {
    std::string request = std::string("send ") + LineName(line) + ' ';
    for (const uint8_t byte : bytes) {
        char hex[3];
        // Two lower-case hexadecimal digits per byte, with no separators: {0x80, 0x0A} becomes
        // "send uart 800a".
        std::snprintf(hex, sizeof hex, "%02x", byte);
        request += hex;
    }
    Ask(request);
}

// Gives the answer's whitespace-separated words, one per traced byte, or an empty list when the
// host refused.
std::vector<std::string> Host::Trace(Line line) {
    std::istringstream words(Ask(std::string("trace ") + LineName(line)));
    std::vector<std::string> bytes;
    for (std::string word; words >> word;) {
        bytes.push_back(word);
    }
    return bytes;
}

void Host::PullAdapter() {
    Ask("pull");
}

void Host::PlugAdapter() {
    Ask("plug");
}

namespace {

// The share of each second the kernel leaves to real-time threads; -1: all of it.
constexpr const char* kRtRuntime = "/proc/sys/kernel/sched_rt_runtime_us";

// The write is checked through the flush. A path that cannot be opened leaves the stream failed,
// so it fails the check too.
void WriteSetting(const char* path, const std::string& value) {
    std::ofstream out(path);
    out << value << '\n';
    EXPECT_TRUE(out.flush()) << "cannot write " << path;
}

}  // namespace

UnseenPull::UnseenPull() {
    // Kept as text and written back unchanged by the destructor.
    std::ifstream(kRtRuntime) >> rtRuntime_;
    // Unthrottled, or the hub worker would get its turn after 950 ms of a slow host.
    WriteSetting(kRtRuntime, "-1");
    // Real-time FIFO priority 1 for the caller (pid 0), set before the pull is asked.
    const sched_param realTime{1};
    EXPECT_EQ(::sched_setscheduler(0, SCHED_FIFO, &realTime), 0) << std::strerror(errno);
    // Asked in busy mode, so the answer is awaited by spinning and never by a poll that sleeps.
    Host::Ask("pull", true);
}

// The normal policy is restored before the wait below, whose sleeps would otherwise run at
// real-time priority.
UnseenPull::~UnseenPull() {
    const sched_param normal{0};
    EXPECT_EQ(::sched_setscheduler(0, SCHED_OTHER, &normal), 0) << std::strerror(errno);
    WriteSetting(kRtRuntime, rtRuntime_);
    EXPECT_TRUE(WaitFor([] { return AdapterTtys().empty(); }, kKernelNoticesMs))
        << "the kernel still shows the adapter";
}

// Gives the names of the ttyUSB entries in sysfs, sorted as text, so "ttyUSB10" comes before
// "ttyUSB2". An unreadable directory ends the loop with whatever was gathered, possibly nothing.
std::vector<std::string> AdapterTtys() {
    std::vector<std::string> ttys;
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/tty", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0) {
            ttys.push_back(name);
        }
    }
    std::sort(ttys.begin(), ttys.end());
    return ttys;
}

void PullAdapterAndWait() {
    Host::PullAdapter();
    EXPECT_TRUE(WaitFor([] { return AdapterTtys().empty(); }, kKernelNoticesMs))
        << "the kernel still shows the adapter";
}

std::string PlugAdapterAndWait() {
    Host::PlugAdapter();
    std::string tty;
    const bool came = WaitFor(
        [&tty] {
            const std::vector<std::string> ttys = AdapterTtys();
            // The node is made a moment after the sysfs entry.
            if (ttys.empty() || !fs::exists("/dev/" + ttys.back())) {
                return false;
            }
            // The last name in text order is taken as the adapter's tty.
            tty = ttys.back();
            return true;
        },
        kKernelNoticesMs);
    EXPECT_TRUE(came) << "the adapter put back has no tty";
    return came ? tty : std::string();
}

// "ttyUSB3" gives kAdapterFirstCom + 3. std::stoi raises when no digits follow the prefix.
int AdapterCom(const std::string& tty) {
    return kAdapterFirstCom + std::stoi(tty.substr(std::string("ttyUSB").size()));
}

// The condition is tried before any sleep, so one that is already true returns at once. False
// comes only after more than ms have passed, with a look every 20 ms.
bool WaitFor(const std::function<bool()>& condition, int ms) {
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (MsSince(start) > ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
    }
    return true;
}

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Both pipes are made close-on-exec, and dup2 gives the child copies without that flag, so only
// stdout and stderr reach the program. If fork fails, pid_ stays negative and the destructor waits
// for nothing.
Reader::Reader(const std::vector<std::string>& args, bool asPlainUser) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return;
    }
    std::vector<std::string> words{kReaderPath};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which lives until the exec; by then the child has its own copy of
    // this memory.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (asPlainUser) {
            const gid_t groups[] = {kSerialGroup};
            // Groups first, then group id, then user id, because after setuid the process could no
            // longer change the other two. Exit code 126 marks a failed drop of rights and 127 a
            // failed exec.
            if (::setgroups(1, groups) != 0 || ::setgid(kPlainUser) != 0 ||
                ::setuid(kPlainUser) != 0) {
                ::_exit(126);
            }
        }
        ::execv(kReaderPath, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Closing the parent's write ends first means each pipe reaches end of file once the child,
    // and anything it passed the pipe to, has exited.
    out_.Reset(out[0]);
    err_.Reset(err[0]);
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed";
    }
}

// A child still running when the reader goes is killed at once by the zero bound, and then reaped.
Reader::~Reader() {
    if (pid_ > 0 && !status_) {
        Wait(0);
    }
}

// Returns false only when both pipes are closed; a poll that times out or fails still returns
// true. Up to 4096 bytes are appended per ready pipe, and a read of zero bytes or an error closes
// that pipe for good.
bool Reader::Pump(int ms) {
    std::array<pollfd, 2> fds{pollfd{out_.Get(), POLLIN, 0}, pollfd{err_.Get(), POLLIN, 0}};
    if (!out_.Valid() && !err_.Valid()) {
        return false;
    }
    if (::poll(fds.data(), fds.size(), ms) <= 0) {
        return true;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        platform::UniqueFd& fd = i == 0 ? out_ : err_;
        std::string& text = i == 0 ? Out : Err;
        char buffer[4096];
        const ssize_t n = platform::ReadRetrying(fd.Get(), buffer, sizeof buffer);
        if (n <= 0) {
            fd.Reset();
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    return true;
}

// errLooked_ marks where the unsearched text in Err begins and only moves past complete lines. So
// a line split across reads is matched once it is whole, and no line is searched twice, across
// calls as well. Each round pumps for at most 100 ms, or for what is left of ms.
bool Reader::WaitForErrLine(const std::string& text, int ms) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        // Whole lines only: the text may be cut by the pipe.
        for (size_t end = Err.find('\n', errLooked_); end != std::string::npos;
             end = Err.find('\n', errLooked_)) {
            const bool found =
                Err.substr(errLooked_, end - errLooked_).find(text) != std::string::npos;
            errLooked_ = end + 1;
            if (found) {
                return true;
            }
        }
        const int64_t left = ms - MsSince(start);
        if (left <= 0 || !Pump(static_cast<int>(std::min<int64_t>(left, 100)))) {
            return false;
        }
    }
}

// The first result is kept, so later calls return it without waiting. The pipes are pumped while
// waitpid is polled, so the child does not stall on a full pipe; once past ms it is killed once
// and still reaped. The status is -1 when killed, else the exit code, else 128 plus the signal,
// for example 143 for SIGTERM's 15.
int Reader::Wait(int ms) {
    if (status_) {
        return *status_;
    }
    const Clock::time_point start = Clock::now();
    int wstatus = 0;
    bool killed = false;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (!killed && MsSince(start) > ms) {
            ::kill(pid_, SIGKILL);
            killed = true;
        }
        Pump(kLookEveryMs);
    }
    // What the program wrote last; a pipe some other process still holds is not waited for long.
    for (int i = 0; i < 100 && (out_.Valid() || err_.Valid()); ++i) {
        Pump(kLookEveryMs);
    }
    status_ = killed                 ? -1
              : WIFEXITED(wstatus)   ? WEXITSTATUS(wstatus)
              : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                     : -1;
    return *status_;
}

void Reader::Kill(int signal) {
    ::kill(pid_, signal);
}

// Out and Err are copied after Wait, which has already drained the pipes.
Outcome RunReader(const std::vector<std::string>& args, bool asPlainUser) {
    Reader reader(args, asPlainUser);
    Outcome outcome;
    outcome.Status = reader.Wait(kReadingEndsMs);
    outcome.Out = reader.Out;
    outcome.Err = reader.Err;
    return outcome;
}

}  // namespace rig

namespace rig {
namespace {

// Protocol bytes as the simulator's trace shows them, and the memory the reading asks for.
constexpr uint8_t kCmdConnect = 0x80;
constexpr uint8_t kRepAccepted = 0x81;
constexpr uint8_t kAck = 0x84;
constexpr uint8_t kCmdEnd = 0x04;
constexpr uint8_t kCmdReadType = 0x86;
constexpr uint8_t kCmdReadCircuitVersion = 0x87;
constexpr uint8_t kCmdReadMemory = 0x89;
constexpr uint8_t kCmdSetSpeed = 0x9E;
constexpr uint8_t kAfterSpeedAck = 0x00;  // the simulator's byte after its speed Ack
constexpr uint8_t kEndAnswer = 0x00;      // the simulator's answer to the end
constexpr uint16_t kSerialAddress = 1016;
constexpr uint16_t kSoftwareAddress = 1021;
constexpr const char* kSpeedCode9600 = "0340";

// Two upper-case hexadecimal digits of the value's low byte: 1016 >> 8 gives "03" and 1016 & 0xFF
// gives "F8".
std::string Hex(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Both lines get their simulator once, and the UART may be used by the plain user's group.
class LinesEnvironment : public ::testing::Environment {
    // Runs once before the first test. The UART node goes to root and the serial group with mode
    // 0660, the group that Reader's plain user joins.
    void SetUp() override {
        Host::StartSim(Line::Uart, kUartDevice.SimArgs());
        Host::StartSim(Line::Adapter, kAdapterDevice.SimArgs());
        ASSERT_EQ(::chown(kUartNode, 0, kSerialGroup), 0);
        ASSERT_EQ(::chmod(kUartNode, 0660), 0);
    }
};
// Registered during static initialisation; googletest takes ownership of the environment.
const auto* const kLinesEnvironment = ::testing::AddGlobalTestEnvironment(new LinesEnvironment);

}  // namespace

// For example, serial 7, circuit 3 and software 2.5 give "--serial 7 --circuit 3 --software 2.5".
std::vector<std::string> Device::SimArgs() const {
    return {"--serial",   std::to_string(Serial), "--circuit", std::to_string(Circuit),
            "--software", SoftwareText()};
}

// Zero-padded to ten digits: 12345 gives "0000012345".
std::string Device::SerialText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", Serial);
    return text;
}

std::string Device::SoftwareText() const {
    return std::to_string(SoftwareMajor) + "." + std::to_string(SoftwareMinor);
}

// Each entry is one byte as the trace shows it: "PC>" for a byte from the reader and "<DEV" for
// one from the device, each followed by Hex of the byte.
std::vector<std::string> CompleteReadingBytes(const Device& device) {
    std::vector<std::string> bytes;
    const auto pc = [&bytes](unsigned byte) { bytes.push_back("PC>" + Hex(byte)); };
    const auto dev = [&bytes](unsigned byte) { bytes.push_back("<DEV" + Hex(byte)); };
    // Parameters and answers travel as two upper-case hexadecimal characters.
    const auto parameter = [&pc](unsigned byte) {
        for (const char c : Hex(byte)) {
            pc(static_cast<uint8_t>(c));
        }
    };
    // The device sends each hex character and the reader acknowledges each one: answering 0x4B
    // gives <DEV34, PC>84, <DEV42, PC>84.
    const auto answer = [&](unsigned byte) {
        for (const char c : Hex(byte)) {
            dev(static_cast<uint8_t>(c));
            pc(kAck);
        }
    };
    // The address goes high byte first, then low, each as two characters: 1016 is sent as '0',
    // '3', 'F', '8', that is PC>30, PC>33, PC>46, PC>38.
    const auto readMemory = [&](uint16_t address, unsigned value) {
        pc(kCmdReadMemory);
        parameter(address >> 8);
        parameter(address & 0xFF);
        answer(value);
    };
    pc(kCmdConnect);
    dev(kRepAccepted);
    pc(kCmdReadType);
    for (const char c : std::string("W38")) {
        answer(static_cast<uint8_t>(c));
    }
    // The serial is read lowest byte first, from four consecutive addresses, 1016 to 1019.
    for (unsigned i = 0; i < 4; ++i) {
        readMemory(static_cast<uint16_t>(kSerialAddress + i), (device.Serial >> (8 * i)) & 0xFF);
    }
    pc(kCmdReadCircuitVersion);
    answer(device.Circuit);
    readMemory(kSoftwareAddress, device.SoftwareMajor);
    readMemory(kSoftwareAddress + 1, device.SoftwareMinor);
    // The speed code goes as its four characters with no acknowledgements, and the device answers
    // with one Ack and then the byte after it.
    pc(kCmdSetSpeed);
    for (const char c : std::string(kSpeedCode9600)) {
        pc(static_cast<uint8_t>(c));
    }
    dev(kAck);
    dev(kAfterSpeedAck);
    pc(kCmdEnd);
    dev(kEndAnswer);
    return bytes;
}

}  // namespace rig
