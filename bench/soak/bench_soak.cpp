// Soak: one reader (talvino-read's code, in this process, so that it lives across readings)
// reads one talvino-sim without pacing again and again. Printed: the open descriptors and the
// resident memory of the reader and of the simulator before the first reading, after it, and
// after the last, and every tenth of the way; readings that did not end with status 0.
// Usage: bench_soak [READINGS]

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/read/talvino_read.h"
#include "bench/link/bench_support.h"
#include "platform/clock/clock.h"
#include "platform/portmap/port_map.h"
#include "platform/serial/posix_serial.h"
#include "sim/talvino_sim/sim_process.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kDefaultReadings = 1000;  // readings in a row
constexpr int kReportParts = 10;        // figures printed this many times along the way

// Entries of /proc/<pid>/fd: the descriptors the process has open; -1 when unreadable.
int OpenDescriptors(const std::string& pid) {
    DIR* dir = opendir(("/proc/" + pid + "/fd").c_str());
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - (pid == "self" ? 1 : 0);  // the directory stream itself
}

// VmRSS of /proc/<pid>/status, kB; -1 when unreadable.
long ResidentKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void PrintFigures(const char* when, const std::string& simPid) {
    std::printf("%-22s reader: %3d fds %7ld kB RSS   simulator: %3d fds %7ld kB RSS\n", when,
                OpenDescriptors("self"), ResidentKb("self"), OpenDescriptors(simPid),
                ResidentKb(simPid));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int readings = argc > 1 ? std::atoi(argv[1]) : kDefaultReadings;
    if (readings < 1) {
        std::fprintf(stderr, "usage: bench_soak [READINGS]\n");
        return 2;
    }
    bench::PrivatePortMap privateMap("bench-soak");
    if (!privateMap.Ready()) {
        return 1;
    }
    sim::SimProcess simulator({"--no-pacing"});
    if (!simulator.Ready()) {
        std::fprintf(stderr, "bench_soak: %s\n", simulator.Failure().c_str());
        return 1;
    }
    const std::string simPid = std::to_string(simulator.Pid());
    const std::vector<std::string> args = {"--port", std::to_string(simulator.ComNumber()),
                                           "--json"};

    std::printf("%d readings of COM%d (%s), simulator without pacing\n", readings,
                simulator.ComNumber(), simulator.DeviceNode().c_str());
    PrintFigures("before the first", simPid);
    const int reportEvery = readings / kReportParts > 0 ? readings / kReportParts : 1;
    int failed = 0;
    const auto start = SteadyClock::now();
    for (int i = 1; i <= readings; ++i) {
        std::ostringstream out;
        std::ostringstream err;
        ReadEnvironment env{out,
                            err,
                            platform::RealPortMap(),
                            platform::RealClock(),
                            [](platform::PortMap& map) -> std::unique_ptr<platform::SerialBackend> {
                                return std::make_unique<platform::PosixSerialBackend>(map);
                            },
                            ""};
        if (RunTalvinoRead(args, env) != 0) {
            ++failed;
            std::printf("reading %d failed: %s", i, err.str().c_str());
        }
        if (i == 1 || i == readings || i % reportEvery == 0) {
            const std::string when = "after reading " + std::to_string(i);
            PrintFigures(when.c_str(), simPid);
        }
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf("%d readings, %d failed, %.1f s (%.2f s a reading)\n", readings, failed, seconds,
                seconds / readings);
    return 0;
}
