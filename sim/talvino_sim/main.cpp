// talvino-sim: a Talvino device served on a pseudo-terminal (or a serial device), registered in
// the user port map so that the program finds it as COMn.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/portmap/posix_port_map.h"
#include "platform/portname/port_name.h"
#include "platform/util/fd_posix.h"
#include "sim/talvino_sim/paced_server.h"
#include "sim/talvino_sim/sim_line_posix.h"
#include "sim/talvino_sim/sim_options.h"

namespace {

using platform::UniqueFd;
using sim::kProgram;

constexpr int kExitOk = 0;                        // stopped by a signal, or hung up on purpose
constexpr int kExitFailure = 1;                   // the port could not be set up or served
constexpr int kExitBadOptions = 2;                // the command line was not understood
constexpr const char* kMakerDriver = "Silabser";  // driver name of the maker's adapter

// The write end of the self-pipe: the signal handler's only way to reach the main loop.
volatile sig_atomic_t gSignalPipe = -1;

void OnSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (gSignalPipe >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe, &byte, 1);
    }
    errno = savedErrno;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    std::exit(kExitFailure);
}

// Registers the pseudo-terminal and removes the entry again when it goes out of scope.
class Registration {
  public:
    Registration(const std::filesystem::path& mapDir, const platform::UserPortEntry& entry)
        : mapDir_(mapDir), comNumber_(entry.comNumber) {
        std::string error;
        if (!platform::RegisterUserPort(mapDir_, entry, &error)) {
            Fail("cannot register " + platform::ComName(comNumber_) + " in " + mapDir_.string() +
                 ": " + error);
        }
    }
    ~Registration() { platform::UnregisterUserPort(mapDir_, comNumber_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    std::filesystem::path mapDir_;
    int comNumber_;
};

// The COM numbers the port map shows now, with their device nodes.
std::map<int, std::string> UsedComNumbers() {
    std::map<int, std::string> used;
    for (const platform::PortInfo& port : platform::RealPortMap().Scan()) {
        used.emplace(port.comNumber, port.deviceNode);
    }
    return used;
}

// The number asked for, refused when another port has it (registering would take it over);
// otherwise the first number not in use.
int ChooseComNumber(std::optional<int> wanted) {
    const std::map<int, std::string> used = UsedComNumbers();
    if (wanted) {
        if (const auto it = used.find(*wanted); it != used.end()) {
            Fail(platform::ComName(*wanted) + " is already in use (" + it->second + ")");
        }
        return *wanted;
    }
    int number = 1;
    while (used.count(number) != 0) {
        ++number;
    }
    return number;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<sim::SimOptions> parsed =
        sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, error.c_str());
        return kExitBadOptions;
    }
    const sim::SimOptions& options = *parsed;
    if (options.Help) {
        std::fputs(sim::SimUsage(), stdout);
        return kExitOk;
    }

    std::array<int, 2> pipeFds{};
    if (pipe2(pipeFds.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        Fail(sim::ErrnoText("pipe2"));
    }
    const UniqueFd signalRead(pipeFds[0]);
    const UniqueFd signalWrite(pipeFds[1]);
    gSignalPipe = signalWrite.Get();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The stop signals, and the power switch (SIGUSR1 off, SIGUSR2 on).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        sigaction(signal, &action, nullptr);
    }
    // A client gone away must not kill us on a write; write() reports it instead.
    ::signal(SIGPIPE, SIG_IGN);

    std::optional<sim::Line> opened = options.DevicePath.empty()
                                          ? sim::OpenPty(error)
                                          : sim::OpenDevice(options.DevicePath, error);
    if (!opened) {
        Fail(error);
    }
    sim::Line& line = *opened;
    std::optional<Registration> registration;
    std::string readyLine;
    if (line.IsPty) {
        platform::UserPortEntry entry;
        entry.comNumber = ChooseComNumber(options.ComNumber);
        entry.deviceNode = line.DeviceNode;
        entry.driver = options.MakerAdapter ? kMakerDriver : "";
        entry.ownerPid = static_cast<long>(::getpid());
        registration.emplace(platform::DefaultUserMapDir(), entry);
        readyLine = std::string(kProgram) + ": " + platform::ComName(entry.comNumber) + " on " +
                    line.DeviceNode + (options.MakerAdapter ? " (maker's adapter)" : "");
    } else {
        readyLine = std::string(kProgram) + ": serving " + line.DeviceNode;
    }

    const bool served = sim::ServeDevice(options, line, signalRead.Get(), [&readyLine] {
        std::printf("%s\n", readyLine.c_str());
        std::fflush(stdout);
    });
    gSignalPipe = -1;
    return served ? kExitOk : kExitFailure;
}
