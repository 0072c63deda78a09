#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/read/reading_log.h"
#include "app/read/talvino_read.h"
#include "diagnosis/machine_linux.h"
#include "platform/portmap/posix_port_map.h"
#include "platform/serial/posix_serial.h"
#include "sim/talvino_sim/sim_process.h"
#include "tests/support/expected_reading.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/json.h"
#include "tests/support/sim_port_map.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

using test_support::Lines;

// Whether text is a local time in ISO 8601 with its offset, "2026-12-13T14:05:09+01:00".
bool IsLocalTime(const std::string& text) {
    const std::string shape = "0000-00-00T00:00:00+00:00";  // 0: a digit; +: a sign
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool fits = shape[i] == '0'   ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                          : shape[i] == '+' ? text[i] == '+' || text[i] == '-'
                                            : text[i] == shape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// "COM7 (/dev/pts/3)": how the program names a simulator's port.
std::string PortNameOf(const sim::SimProcess& device) {
    return "COM" + std::to_string(device.ComNumber()) + " (" + device.DeviceNode() + ")";
}

test_support::JsonValue ParseObject(const std::string& text) {
    std::string error;
    const std::optional<test_support::JsonValue> document = test_support::ParseJson(text, &error);
    EXPECT_TRUE(document) << error << "\n" << text;
    EXPECT_TRUE(document && document->Type() == test_support::JsonValue::Kind::Object) << text;
    return document.value_or(test_support::JsonValue());
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// talvino-read as a process of its own, as a user runs it, its standard output and error read
// through pipes as they come.
class ReaderProcess {
  public:
    explicit ReaderProcess(const std::vector<std::string>& args) {
        std::array<int, 2> out{-1, -1};
        std::array<int, 2> err{-1, -1};
        if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
            return;
        }
        const std::string path = TALVINO_READ_PATH;
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        fds_ = {out[0], err[0]};
    }
    ~ReaderProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        CloseOut();
        if (fds_[1] >= 0) {
            ::close(fds_[1]);
        }
    }
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // The next whole line of standard output; none when none comes within the time.
    std::optional<std::string> NextOutLine(int timeoutMs = kPatienceMs) {
        size_t end = std::string::npos;
        if (!ReadUntil([&] { return (end = out_.find('\n', taken_)) != std::string::npos; },
                       timeoutMs)) {
            return std::nullopt;
        }
        std::string line = out_.substr(taken_, end - taken_);
        taken_ = end + 1;
        return line;
    }

    // Waits until standard error has shown text `times` times in all; false when it did not
    // within the time.
    bool ErrShows(const std::string& text, size_t times, int timeoutMs = kPatienceMs) {
        return ReadUntil([&] { return Count(err_, text) >= times; }, timeoutMs);
    }

    // Whatever comes next meets a broken pipe.
    void CloseOut() {
        if (fds_[0] >= 0) {
            ::close(fds_[0]);
            fds_[0] = -1;
        }
    }

    void Signal(int signal) { ::kill(pid_, signal); }

    // Reads both streams to their end, then reaps the process: its wait status.
    int Wait() {
        ReadUntil([] { return false; }, kPatienceMs);
        int status = -1;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

    // Long enough for a loaded machine; a test waits this long only when it is failing.
    static constexpr int kPatienceMs = 60000;

    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

  private:
    // Reads what comes until done() holds, both streams end, or the time is up: done().
    bool ReadUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string* texts[] = {&out_, &err_};
        while (!done()) {
            std::array<pollfd, 2> polled{{{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}}};
            if (fds_[0] < 0 && fds_[1] < 0) {
                return done();
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                ::poll(polled.data(), polled.size(), static_cast<int>(left.count())) <= 0) {
                return done();
            }
            for (size_t i = 0; i < polled.size(); ++i) {
                if (polled[i].revents == 0) {
                    continue;
                }
                std::array<char, 4096> buffer{};
                const ssize_t n = ::read(fds_[i], buffer.data(), buffer.size());
                if (n <= 0) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                } else {
                    texts[i]->append(buffer.data(), static_cast<size_t>(n));
                }
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    std::array<int, 2> fds_{-1, -1};  // standard output, standard error
    std::string out_;
    std::string err_;
    size_t taken_ = 0;  // standard output handed out by NextOutLine so far
};

// Each test has its own user port map, shared with the simulators it starts through
// TALVINO_PORT_MAP, and an empty sysfs, so that only the simulators' ports exist. The program
// runs in-process on the real POSIX backend and the real clock.
class ReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ports_.emplace("read-tests");
        root_ = ports_->Root();
        map_ = std::make_unique<platform::PosixPortMap>(ports_->Sys(), MapDir(), "/dev");
    }
    void TearDown() override { ports_.reset(); }

    fs::path MapDir() const { return ports_->MapDir(); }
    diagnosis::DiagnoseSystem Machine() const {
        diagnosis::DiagnoseSystem machine = diagnosis::RealDiagnoseSystem();
        machine.SysfsRoot = ports_->Sys();
        return machine;
    }
    std::vector<diagnosis::UsbSerialAdapter> FindAdapters() const {
        return diagnosis::FindUsbSerialAdapters(Machine());
    }
    fs::path SettingsPath() const { return root_ / "TalvinoV1.CFG"; }

    // A simulator; with a trace file, every byte it hears and says is written there.
    std::unique_ptr<sim::SimProcess> StartSim(std::vector<std::string> args,
                                              const fs::path& trace = {}) {
        args.push_back("--no-pacing");
        if (!trace.empty()) {
            args.push_back("--trace");
        }
        auto simulator = std::make_unique<sim::SimProcess>(args, 5000, trace.string());
        EXPECT_TRUE(simulator->Ready()) << simulator->Failure();
        return simulator;
    }

    Outcome Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        ReadEnvironment env{out,
                            err,
                            *map_,
                            platform::RealClock(),
                            [](platform::PortMap& map) -> std::unique_ptr<platform::SerialBackend> {
                                return std::make_unique<platform::PosixSerialBackend>(map);
                            },
                            SettingsPath().string()};
        // The machine as the diagnosis sees it: this test's made-up sysfs, the real processes.
        env.NoPortHint = [this] { return diagnosis::NoPortHint(FindAdapters()); };
        env.DiagnoseMachine = [this](const diagnosis::PortsOutcome& ports) {
            return diagnosis::DiagnoseMachine(Machine(), ports);
        };
        const int status = RunTalvinoRead(args, env);
        return {status, out.str(), err.str()};
    }

    std::optional<test_support::SimPortMap> ports_;
    fs::path root_;
    std::unique_ptr<platform::PortMap> map_;
};

const std::vector<std::string> kFrenchReading = test_support::CompleteReadingLines(
    test_support::ReadingLanguage::French, "0000000042", 7, "2.10");
const std::vector<std::string> kEnglishReading = test_support::CompleteReadingLines(
    test_support::ReadingLanguage::English, "0000000042", 7, "2.10");

// The port is found by the search (the maker's adapter beside an ordinary port); the language
// comes from --lang, else from the settings file, which is only read.
TEST_F(ReadTest, ReadingPrintsTheWindowsLinesInTheChosenLanguage) {
    const auto other = StartSim({});
    const auto device =
        StartSim({"--maker-adapter", "--serial", "42", "--circuit", "7", "--software", "2.10"});
    const std::string english = "Langue=1;\n\r";
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> settings;  // none: no settings file
        const std::vector<std::string>* lines;
    };
    const Case cases[] = {
        {{}, std::nullopt, &kFrenchReading},
        {{"--lang", "en"}, std::nullopt, &kEnglishReading},
        {{}, english, &kEnglishReading},
        {{"--lang", "fr"}, english, &kFrenchReading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove(SettingsPath());
        if (c.settings) {
            std::ofstream(SettingsPath(), std::ios::binary) << *c.settings;
        }
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.Status, kExitRead);
        EXPECT_EQ(Lines(run.Out), *c.lines);
        EXPECT_EQ(run.Err, "");
        if (c.settings) {
            EXPECT_EQ(ReadBytes(SettingsPath()), *c.settings);
        } else {
            EXPECT_FALSE(fs::exists(SettingsPath()));
        }
    }
}

// A device given by its path; values beyond the signed range must come out unsigned.
TEST_F(ReadTest, JsonReadingGivesOneObjectWithTheDevicesValues) {
    const auto device =
        StartSim({"--serial", "4000000000", "--circuit", "255", "--software", "0.255"});
    const Outcome run = Run({"--json", "--port", device->DeviceNode()});
    EXPECT_EQ(run.Status, kExitRead);
    EXPECT_EQ(run.Err, "");
    const test_support::JsonValue json = ParseObject(run.Out);
    EXPECT_EQ(json["port"].ToString(), "COM" + std::to_string(device->ComNumber()));
    EXPECT_EQ(json["node"].ToString(), device->DeviceNode());
    EXPECT_EQ(json["typeCode"].ToString(), "W38");
    EXPECT_EQ(json["serialNumber"].ToDouble(), 4000000000.0);
    EXPECT_EQ(json["circuitVersion"].ToInt(), 255);
    EXPECT_EQ(json["softwareMajor"].ToInt(), 0);
    EXPECT_EQ(json["softwareMinor"].ToInt(), 255);
    EXPECT_EQ(json["outcome"].ToString(), "read");
    EXPECT_FALSE(json.Contains("reason"));
}

// Every way a reading can fail ends with its own status, one line on stderr and, with --json,
// the outcome and the reason in the object.
TEST_F(ReadTest, EachFailureEndsWithItsExitStatus) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> sim;  // none: no device at all
        std::vector<std::string> args;
        int status;
        const char* outcome;
        const char* errorPart;
        // Bound on the wall time: every failure is bounded by the time-out and the link's own
        // waits; a device gone silent ends within a second of its error line (about 5 s in all).
        int maxSeconds = 20;
        const char* linkResult = "";  // the link's result that the JSON reason names
    };
    const Case cases[] = {
        {"no port", std::nullopt, {}, kExitNoPort, "no-port", "no serial port"},
        {"named port missing",
         std::vector<std::string>{},
         {"--port", "COM99"},
         kExitNoPort,
         "no-port",
         "COM99"},
        {"path missing",
         std::nullopt,
         {"--port", "/dev/no-such-tty"},
         kExitNoPort,
         "no-port",
         "not there"},
        {"silent device",
         std::vector<std::string>{"--silent"},
         {"--timeout", "1"},
         kExitNoAnswer,
         "no-answer",
         "no answer"},
        {"wrong type",
         std::vector<std::string>{"--type", "X38"},
         {},
         kExitWrongDevice,
         "wrong-device",
         "L'appareil n'est pas un appareil Talvino!"},
        {"refusing device",
         std::vector<std::string>{"--refuse"},
         {"--timeout", "1"},
         kExitNoAnswer,
         "refused",
         "refused the connection"},
        {"stops mid-reading",
         std::vector<std::string>{"--stop-after", "12"},
         {"--lang", "en"},
         kExitTransferError,
         "transfer-error",
         "A error transfer  occured. Try aain",
         7},
        {"answers in lower case",
         std::vector<std::string>{"--lowercase"},
         {},
         kExitTransferError,
         "transfer-error",
         "Une erreur de transmission est survenue.",
         20,
         "(link result 100030 ErrMalformedReply)"},
        {"line hung up mid-reading",
         std::vector<std::string>{"--hangup-after", "12"},
         {},
         kExitTransferError,
         "transfer-error",
         "Une erreur de transmission est survenue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<sim::SimProcess> device;
        if (c.sim) {
            std::vector<std::string> sim = *c.sim;
            sim.push_back("--maker-adapter");
            device = StartSim(sim);
        }
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const auto start = std::chrono::steady_clock::now();
        const Outcome run = Run(args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.maxSeconds));
        EXPECT_EQ(run.Status, c.status);
        const test_support::JsonValue json = ParseObject(run.Out);
        EXPECT_EQ(json["outcome"].ToString(), c.outcome);
        EXPECT_EQ(json["exitStatus"].ToInt(), c.status);
        EXPECT_NE(json["reason"].ToString().find(c.errorPart), std::string::npos) << run.Out;
        const std::vector<std::string> errLines = Lines(run.Err);
        ASSERT_EQ(errLines.size(), 1u) << run.Err;
        EXPECT_EQ(errLines[0].rfind("talvino-read: ", 0), 0u);
        EXPECT_NE(errLines[0].find(c.errorPart), std::string::npos) << run.Err;
        if (c.status == kExitWrongDevice) {
            EXPECT_EQ(json["typeCode"].ToString(), "X38");
        }
        if (c.status == kExitTransferError) {
            // No value of a failed step, nor of any after it, is reported.
            EXPECT_TRUE(json["serialNumber"].IsNull()) << run.Out;
            EXPECT_NE(json["reason"].ToString().find(c.linkResult), std::string::npos);
        }
    }
}

// A port held by another program is refused, whether named by number or by path.
// A map entry whose device is a directory or a regular file names no serial port, and says so.
TEST_F(ReadTest, MapEntryOnANodeThatIsNoTtyIsNotASerialPort) {
    const fs::path directory = root_ / "a-directory";
    const fs::path file = root_ / "a-file";
    fs::create_directories(directory);
    std::ofstream(file) << "not a tty\n";
    for (const fs::path& node : {directory, file}) {
        SCOPED_TRACE(node.string());
        ASSERT_TRUE(platform::RegisterUserPort(MapDir(), {9, node.string(), "", 0}));
        const Outcome run = Run({"--port", "9"});
        EXPECT_EQ(run.Status, kExitPortUnavailable);
        EXPECT_EQ(run.Err, "talvino-read: COM9 (" + node.string() + ") is not a serial port\n");
    }
}

TEST_F(ReadTest, BusyPortIsReportedAsSuch) {
    const auto device = StartSim({});
    platform::PosixSerialBackend backend(*map_);
    const platform::OpenResult held =
        backend.Open("\\\\.\\COM" + std::to_string(device->ComNumber()));
    ASSERT_TRUE(held.port);
    for (const std::string& port : {std::to_string(device->ComNumber()), device->DeviceNode()}) {
        SCOPED_TRACE(port);
        const Outcome run = Run({"--port", port});
        EXPECT_EQ(run.Status, kExitPortUnavailable);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("is busy: another program holds it open"), std::string::npos)
            << run.Err;
    }
}

// A second program holding the port (here flock(1), which takes the same lock as every opener
// of ours) is named by the busy message and by the holders check of --diagnose.
TEST_F(ReadTest, BusyMessageAndDiagnosisNameTheProgramHoldingThePort) {
    const auto device = StartSim({});
    const std::string node = device->DeviceNode();
    pid_t holder = 0;
    const char* argv[] = {"flock", "--nonblock", node.c_str(), "sleep", "30", nullptr};
    ASSERT_EQ(::posix_spawnp(&holder, "flock", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // flock holds the node once it runs its command: wait for the lock to show.
    bool held = false;
    for (int tries = 0; tries < 200 && !held; ++tries) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(held) << "flock never took " << node;
    // flock and the command it runs both hold the node; the simulator serving the line does not
    // count as a holder.
    const std::string named = "flock (pid " + std::to_string(holder) + ")";

    const Outcome run = Run({"--port", std::to_string(device->ComNumber())});
    EXPECT_EQ(run.Status, kExitPortUnavailable);
    EXPECT_NE(run.Err.find("is busy: held by " + named), std::string::npos) << run.Err;

    const Outcome diagnosis = Run({"--diagnose", "--port", std::to_string(device->ComNumber())});
    EXPECT_EQ(diagnosis.Status, kExitPortUnavailable) << diagnosis.Out;
    std::string holdersLine;
    for (const std::string& line : Lines(diagnosis.Out)) {
        if (line.find("holders:") != std::string::npos) {
            holdersLine = line;
        }
    }
    EXPECT_EQ(holdersLine.rfind("[fail] holders:", 0), 0u) << diagnosis.Out;
    EXPECT_NE(holdersLine.find(named), std::string::npos) << diagnosis.Out;

    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
}

// --diagnose ends with one connection attempt; its verdict decides the exit status when the
// machine's checks pass. Nothing but the connection request (and, when accepted, the end of the
// connection) reaches the device.
TEST_F(ReadTest, DiagnosisEndsWithOneConnectionAttempt) {
    const struct {
        std::vector<std::string> sim;
        int status;
        const char* verdict;
        const char* device;
    } cases[] = {
        {{}, kExitRead, "pass", "accepted"},
        {{"--silent"}, kExitNoAnswer, "fail", "nothing answered"},
        {{"--refuse"}, kExitNoAnswer, "fail", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> sim = c.sim;
        sim.push_back("--maker-adapter");
        const auto device = StartSim(sim);
        const Outcome run = Run({"--diagnose", "--json"});
        EXPECT_EQ(run.Status, c.status) << run.Out;
        const test_support::JsonValue json = ParseObject(run.Out);
        EXPECT_EQ(json["exitStatus"].ToInt(), c.status);
        const test_support::JsonValue& checks = json["checks"];
        ASSERT_EQ(checks.Size(), 6u) << run.Out;
        const test_support::JsonValue& last = checks[5];
        EXPECT_EQ(last["id"].ToString(), "device");
        EXPECT_EQ(last["verdict"].ToString(), c.verdict);
        EXPECT_NE(last["text"].ToString().find(c.device), std::string::npos) << run.Out;
        EXPECT_NE(checks[2]["text"].ToString().find(device->DeviceNode()), std::string::npos)
            << "the ports check names the port the reading would use: " << run.Out;
    }
}

// Without any port, a USB serial adapter that has none (taken by another service, or without
// its driver) is pointed out, and --diagnose says why.
TEST_F(ReadTest, NoPortWithAnAdapterPresentPointsToTheDiagnosis) {
    test_support::AddFakeUsbSerial(ports_->Sys(), root_ / "dev",
                                   {"1-1", "10c4:ea60", "", "usbfs", ""});
    const Outcome run = Run({});
    EXPECT_EQ(run.Status, kExitNoPort);
    EXPECT_EQ(run.Err,
              "talvino-read: no serial port found (see --list-ports); a USB serial adapter is "
              "present but has no port: run talvino-read --diagnose\n");

    const Outcome diagnosis = Run({"--diagnose"});
    EXPECT_EQ(diagnosis.Status, kExitNoPort) << diagnosis.Out;
    EXPECT_NE(diagnosis.Out.find("[fail] adapter-port:"), std::string::npos) << diagnosis.Out;
}

// Killed mid-reading by any signal that ends a program, the reader lets the port go and ends
// with 128 + the signal: the pseudo-terminal is not left in exclusive mode (which would refuse
// every later opener but root), and the next reading goes through. A broken pipe comes as it
// does in `talvino-read | head -1`: the reader of the output goes away.
TEST_F(ReadTest, KilledReaderLeavesThePortFree) {
    const auto device = std::make_unique<sim::SimProcess>(std::vector<std::string>{});
    ASSERT_TRUE(device->Ready()) << device->Failure();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(::strsignal(signal));
        const std::string port = std::to_string(device->ComNumber());
        ReaderProcess reader({"--port", port});
        ASSERT_TRUE(reader.Started());

        // The first line comes once the device has accepted the connection: mid-reading.
        EXPECT_EQ(reader.NextOutLine(), "Appareil connecté");
        reader.CloseOut();  // its next line meets a broken pipe
        if (signal != SIGPIPE) {
            reader.Signal(signal);
        }
        const int status = reader.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        const int slave = ::open(device->DeviceNode().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(slave, 0) << std::strerror(errno);
        int exclusive = -1;
        EXPECT_EQ(::ioctl(slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(slave);
        EXPECT_EQ(Run({"--port", port, "--timeout", "3"}).Status, kExitRead);
    }
}

// Without the maker's adapter a port that is there is used only when named: it may be a modem,
// another instrument or the system's console. Every job lists the ports and asks for --port,
// without a byte (or an open, which raises the modem lines) reaching the port.
TEST_F(ReadTest, WithoutTheMakersAdapterNothingReachesAPortUntilItIsNamed) {
    const fs::path trace = root_ / "sim.trace";
    const auto device = StartSim({"--serial", "42"}, trace);
    const std::string port = PortNameOf(*device);
    const std::vector<std::vector<std::string>> jobs = {
        {}, {"--json"}, {"--watch", "--json"}, {"--diagnose"}, {"--diagnose", "--json"}};
    for (const auto& args : jobs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, kExitNoPort);
        const std::string said = run.Out + run.Err;
        for (const std::string& part :
             {port, std::string("maker's adapter"), std::string("--port")}) {
            EXPECT_NE(said.find(part), std::string::npos) << part << " in:\n" << said;
        }
    }
    const Outcome json = Run({"--json"});
    EXPECT_EQ(ParseObject(json.Out)["outcome"].ToString(), "no-port");
    EXPECT_EQ(ReadBytes(trace).find("PC>"), std::string::npos) << ReadBytes(trace);

    const Outcome named = Run({"--port", std::to_string(device->ComNumber()), "--json"});
    EXPECT_EQ(named.Status, kExitRead) << named.Err;
    EXPECT_EQ(ParseObject(named.Out)["serialNumber"].ToInt(), 42);
    EXPECT_NE(ReadBytes(trace).find("PC> 80"), std::string::npos) << "the trace shows bytes";
}

// A port named that is not there: every job says so, with the reading's status.
TEST_F(ReadTest, EveryJobSaysANamedPortIsNotThere) {
    const auto device = StartSim({"--maker-adapter"});
    for (const auto& job : std::vector<std::vector<std::string>>{{}, {"--diagnose"}, {"--watch"}}) {
        SCOPED_TRACE(::testing::PrintToString(job));
        std::vector<std::string> args = job;
        args.insert(args.end(), {"--port", "99"});
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, kExitNoPort);
        EXPECT_NE((run.Out + run.Err).find("no port COM99"), std::string::npos)
            << run.Out << run.Err;
    }
}

// --watch: each device read once, one JSON line and one CSV row each, failed readings among
// them; the next device is read only once the one before has stopped answering, and the last,
// left on, is not read again however often it is asked whether it is still there. Ctrl-C ends
// the watch with exit 0 and a summary.
TEST_F(ReadTest, WatchReadsEachDeviceOnceUntilCtrlC) {
    const fs::path trace = root_ / "sim.trace";
    const fs::path next = root_ / "next-device";
    const fs::path csv = root_ / "readings.csv";
    const auto device = StartSim({"--serial", "42", "--next-device", next.string()}, trace);
    const std::string com = "COM" + std::to_string(device->ComNumber());
    ReaderProcess watch({"--watch", "--json", "--csv", csv.string(), "--port", com});
    ASSERT_TRUE(watch.Started());

    // Switches the device off, waits until the watch has seen it go, and switches on the next.
    const auto nextDevice = [&](const std::string& options, size_t goneBefore) {
        std::ofstream(next) << options << '\n';
        device->Signal(SIGUSR1);
        ASSERT_TRUE(watch.ErrShows("has gone", goneBefore + 1)) << watch.Err();
        device->Signal(SIGUSR2);
    };
    std::vector<test_support::JsonValue> readings;
    const auto nextReading = [&] {
        const std::optional<std::string> line = watch.NextOutLine();
        ASSERT_TRUE(line) << watch.Err();
        readings.push_back(ParseObject(*line));
    };
    nextReading();
    nextDevice("--type X12", 0);
    nextReading();
    nextDevice("--refuse", 1);  // reported once it has refused for 10 s
    nextReading();
    nextDevice("--serial 43 --software 2.10", 2);
    nextReading();
    // The last one stays on: two more connection requests go unread.
    const size_t requests = ReaderProcess::Count(ReadBytes(trace), "PC> 80");
    for (int tries = 0;
         tries < 600 && ReaderProcess::Count(ReadBytes(trace), "PC> 80") < requests + 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(ReaderProcess::Count(ReadBytes(trace), "PC> 80"), requests + 2);
    watch.Signal(SIGINT);
    const int status = watch.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kExitRead);

    EXPECT_EQ(Lines(watch.Out()).size(), 4u) << watch.Out();
    ASSERT_EQ(readings.size(), 4u);
    const struct {
        const char* outcome;
        std::optional<double> serial;
        const char* typeCode;
        const char* software;
    } expected[] = {
        {"read", 42, "W38", "1.2"},
        {"wrong-device", std::nullopt, "X12", ""},
        {"refused", std::nullopt, "", ""},  // no type asked: none of the device before
        {"read", 43, "W38", "2.10"},
    };
    const std::vector<std::string> rows = Lines(ReadBytes(csv));
    ASSERT_EQ(rows.size(), 5u) << ReadBytes(csv);
    EXPECT_EQ(rows[0], "time,port,typeCode,serialNumber,circuitVersion,softwareVersion,outcome\r");
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readings[i]["outcome"].ToString(), expected[i].outcome);
        EXPECT_EQ(readings[i]["port"].ToString(), com);
        if (*expected[i].typeCode != '\0') {
            EXPECT_EQ(readings[i]["typeCode"].ToString(), expected[i].typeCode);
        } else {
            EXPECT_TRUE(readings[i]["typeCode"].IsNull());
        }
        if (expected[i].serial) {
            EXPECT_EQ(readings[i]["serialNumber"].ToDouble(), *expected[i].serial);
        } else {
            EXPECT_TRUE(readings[i]["serialNumber"].IsNull());
        }
        std::vector<std::string> fields;
        std::istringstream row(rows[i + 1]);
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        ASSERT_EQ(fields.size(), 7u) << rows[i + 1];
        EXPECT_TRUE(IsLocalTime(fields[0])) << fields[0];
        EXPECT_EQ(fields[1], com);
        EXPECT_EQ(fields[2], expected[i].typeCode);
        EXPECT_EQ(fields[3], expected[i].serial ? std::to_string(int(*expected[i].serial)) : "");
        EXPECT_EQ(fields[5], expected[i].software);
        EXPECT_EQ(fields[6], std::string(expected[i].outcome) + "\r");
    }
    const std::vector<std::string> errLines = Lines(watch.Err());
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines.back(), "talvino-read: the watch ended after 4 readings: 2 read, 2 failed");
}

// With --timeout the watch ends once that long has passed without a device to read, with the
// status of its last attempt; a --csv file that cannot be opened keeps it from starting.
TEST_F(ReadTest, WatchEndsAtItsTimeOutWithTheLastAttemptsStatus) {
    const auto device = StartSim({"--silent", "--maker-adapter"});
    const Outcome run = Run({"--watch", "--timeout", "1", "--json"});
    EXPECT_EQ(run.Status, kExitNoAnswer);
    EXPECT_EQ(run.Out, "") << "no reading, no JSON line";
    const std::vector<std::string> errLines = Lines(run.Err);
    ASSERT_EQ(errLines.size(), 3u) << run.Err;
    EXPECT_NE(errLines[1].find("no answer from a device"), std::string::npos) << run.Err;
    EXPECT_EQ(errLines[2], "talvino-read: the watch ended after 0 readings: 0 read, 0 failed");

    const Outcome badCsv = Run({"--watch", "--csv", (root_ / "no-folder" / "log.csv").string()});
    EXPECT_EQ(badCsv.Status, kExitUsage);
    EXPECT_NE(badCsv.Err.find("cannot open"), std::string::npos) << badCsv.Err;
}

// A row a CSV reader takes as written: the header only at the top of a new or empty file, a
// last line cut short ended before the next row, and a device's bytes quoted where they must.
TEST(ReadingLog, RowsFollowWhatTheFileHolds) {
    const std::string header =
        "time,port,typeCode,serialNumber,circuitVersion,softwareVersion,outcome\r\n";
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no file
        std::string start;
    } files[] = {
        {"new", std::nullopt, header},
        {"empty", "", header},
        {"ended", header + "x\r\n", header + "x\r\n"},
        {"ended the Unix way", header + "x\n", header + "x\n"},
        {"cut short", header + "x", header + "x\r\n"},
    };
    read_tool::DeviceReading read;
    read.TypeCode = "W38";
    read.Result.SerialNumber = 4000000000u;
    read.Result.CircuitVersion = 7;
    read.Result.SoftwareMajor = 2;
    read.Result.SoftwareMinor = 10;
    read_tool::DeviceReading wrong;
    wrong.TypeCode = "A,\"";
    wrong.End.Outcome = "wrong-device";
    const std::string rows =
        "T,COM7,W38,4000000000,7,2.10,read\r\n"
        "T,COM7,\"A,\"\"\",,,,wrong-device\r\n";
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const test_support::TempDir dir("reading-log");
        const fs::path path = dir.Path() / "log.csv";
        if (file.before) {
            std::ofstream(path, std::ios::binary) << *file.before;
        }
        std::string error;
        const auto log = read_tool::ReadingLog::Open(path.string(), error);
        ASSERT_TRUE(log) << error;
        ASSERT_TRUE(log->Add("T", "COM7", read, error)) << error;
        ASSERT_TRUE(log->Add("T", "COM7", wrong, error)) << error;
        EXPECT_EQ(ReadBytes(path), file.start + rows);
    }
}

TEST(ReadingLog, DeviceBytesBecomeAFieldEveryReaderTakes) {
    const struct {
        std::string bytes;
        std::string field;
    } cases[] = {
        {"W38", "W38"},
        {"W,8", "\"W,8\""},
        {"W\"8", "\"W\"\"8\""},
        {" W8", "\" W8\""},
        {"W8 ", "\"W8 \""},
        {"\xE9"
         "8",
         "\xC3\xA9"
         "8"},                                                   // Latin-1's é
        {std::string("W\n\0", 3), "W\xEF\xBF\xBD\xEF\xBF\xBD"},  // no control byte
        {"\x7F\x9F\xA0", "\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_tool::CsvField(read_tool::DeviceBytesText(c.bytes)), c.field);
    }
}

TEST_F(ReadTest, BadCommandLinesGiveUsageStatus) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"COM3"},
        {"--port"},
        {"--port", "0"},
        {"--port", "-3"},
        {"--port", "COM"},
        {"--port", "7x"},
        {"--port", "99999999999"},
        {"--port", "dev/ttyUSB0"},
        {"--lang", "de"},
        {"--lang"},
        {"--timeout", "0"},
        {"--timeout", "-1"},
        {"--timeout", "nan"},
        {"--timeout", "1e3"},
        {"--timeout", "86401"},
        {"--json=yes"},
        {"--csv", "log.csv"},
        {"--watch", "--csv"},
        {"--watch", "--diagnose"},
        {"--watch", "--list-ports"},
        {""},
        {"--lang", "en", "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, kExitUsage);
        EXPECT_EQ(run.Out, "");
        const std::vector<std::string> errLines = Lines(run.Err);
        ASSERT_EQ(errLines.size(), 1u) << run.Err;
        EXPECT_EQ(errLines[0].rfind("talvino-read: ", 0), 0u);
    }
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Status, kExitRead);
    for (const char* documented :
         {"--port", "--list-ports", "--trace", "--watch", "--csv", "7  the port cannot"}) {
        EXPECT_NE(help.Out.find(documented), std::string::npos) << documented;
    }
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.Status, kExitRead);
    EXPECT_EQ(version.Out.rfind("talvino-read ", 0), 0u);
}

// Ports from a made-up sysfs tree (a UART and the maker's adapter) and the user port map.
TEST_F(ReadTest, ListPortsShowsNumberNodeDriverAndMaker) {
    const fs::path sys = root_ / "sys";
    const fs::path dev = root_ / "dev";
    test_support::AddFakeTty(sys, dev, {"ttyS0", "serial8250", "4", ""});
    test_support::AddFakeTty(sys, dev, {"ttyUSB0", "cp210x", "4", ""});
    std::ofstream(dev / "pts-sim") << "";  // an entry whose node is gone would be dropped
    ASSERT_TRUE(platform::RegisterUserPort(MapDir(), {5, (dev / "pts-sim").string(), "", 0}));
    map_ = std::make_unique<platform::PosixPortMap>(sys, MapDir(), dev);

    struct Row {
        std::string com, node, driver, maker;
    };
    const std::vector<Row> expected = {
        {"COM1", (dev / "ttyS0").string(), "Serial", "no"},
        {"COM5", (dev / "pts-sim").string(), "Serial", "no"},
        {"COM101", (dev / "ttyUSB0").string(), "Silabser", "yes"},
    };

    const Outcome table = Run({"--list-ports"});
    EXPECT_EQ(table.Status, kExitRead);
    const std::vector<std::string> lines = Lines(table.Out);
    ASSERT_EQ(lines.size(), expected.size() + 1) << table.Out;
    for (size_t i = 0; i < expected.size(); ++i) {
        std::istringstream fields(lines[i + 1]);
        Row row;
        fields >> row.com >> row.node >> row.driver >> row.maker;
        EXPECT_EQ(row.com, expected[i].com);
        EXPECT_EQ(row.node, expected[i].node);
        EXPECT_EQ(row.driver, expected[i].driver);
        EXPECT_EQ(row.maker, expected[i].maker);
    }

    const Outcome json = Run({"--list-ports", "--json"});
    EXPECT_EQ(json.Status, kExitRead);
    const test_support::JsonValue document = ParseObject(json.Out);
    const test_support::JsonValue& ports = document["ports"];
    ASSERT_EQ(ports.Type(), test_support::JsonValue::Kind::Array);
    ASSERT_EQ(ports.Size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const test_support::JsonValue& port = ports[i];
        EXPECT_EQ("COM" + std::to_string(port["com"].ToInt()), expected[i].com);
        EXPECT_EQ(port["node"].ToString(), expected[i].node);
        EXPECT_EQ(port["driver"].ToString(), expected[i].driver);
        EXPECT_EQ(port["makerAdapter"].ToBool(), expected[i].maker == "yes");
    }
}

// The serial number 12345678 read byte by byte: commands and acknowledgements from the PC,
// hexadecimal characters from the device, in this order.
TEST_F(ReadTest, TraceShowsEveryByteWithItsDirection) {
    const auto device = StartSim({"--serial", "12345678", "--maker-adapter"});
    const Outcome run = Run({"--trace", "--json"});
    EXPECT_EQ(run.Status, kExitRead);
    std::vector<std::string> bytes;  // "PC>89", "<DEV34" ...
    for (const std::string& line : Lines(run.Err)) {
        std::istringstream fields(line);
        std::string stamp, direction, byte;
        fields >> stamp >> direction;
        if (direction == "PC>" || direction == "<DEV") {
            while (fields >> byte) {
                bytes.push_back(direction + byte);
            }
        }
    }
    std::vector<std::string> expected;
    for (const char* low : {"38", "39", "41", "42"}) {  // addresses 0x03F8 to 0x03FB
        for (const std::string b : {"89", "30", "33", "46"}) {
            expected.push_back("PC>" + b);
        }
        expected.push_back(std::string("PC>") + low);
    }
    const char* answers[4][2] = {{"34", "45"}, {"36", "31"}, {"42", "43"}, {"30", "30"}};
    // Each read: command and address (5 bytes), then two characters each acknowledged.
    std::vector<std::string> exchange;
    for (size_t i = 0; i < 4; ++i) {
        exchange.insert(exchange.end(), expected.begin() + static_cast<long>(i * 5),
                        expected.begin() + static_cast<long>(i * 5 + 5));
        for (const char* character : answers[i]) {
            exchange.push_back(std::string("<DEV") + character);
            exchange.push_back("PC>84");
        }
    }
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), exchange.begin(), exchange.end()),
              bytes.end())
        << run.Err;
    EXPECT_EQ(ParseObject(run.Out)["serialNumber"].ToInt(), 12345678);
}

}  // namespace
