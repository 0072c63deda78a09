// Whole talvino-read processes against talvino-sim at the paced line rate: wall time against the
// link's floor, and the CPU time of the whole process (start-up included), from wait4.
// With --wine BUILD_WINDOWS_DIR the program is talvino-read.exe of that tree under Wine, on a COM
// port of the tree's Wine prefix linked to the simulator's pseudo-terminal: Wine's own start-up
// (a run that only prints the version) is measured apart and taken off each reading.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/link/bench_support.h"
#include "sim/talvino_sim/sim_process.h"

namespace {

using namespace bench;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 7;            // readings measured
constexpr double kTargetRatio = 1.02;      // wall time against the floor
constexpr double kWineTargetRatio = 1.03;  // the same under Wine, its start-up taken off
constexpr double kTargetCpuMs = 20.0;      // CPU time of the whole process (ms)

struct Child {
    int ExitStatus = -1;
    double WallMs = 0;
    double CpuMs = 0;
    long PeakKb = 0;
    std::string Err;  // standard error, when asked for
};

// How talvino-read is started: the Linux program itself, or the Windows one through Wine.
std::vector<std::string> gCommand = {TALVINO_READ_PATH};

// Runs talvino-read with args; its stdout goes nowhere, its stderr into Err if captureErr.
Child RunReader(const std::vector<std::string>& args, bool captureErr) {
    Child child;
    int errPipe[2] = {-1, -1};
    if (captureErr && pipe(errPipe) != 0) {
        std::perror("pipe");
        return child;
    }
    std::vector<char*> argv;
    std::vector<std::string> copies = gCommand;
    copies.insert(copies.end(), args.begin(), args.end());
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const auto start = SteadyClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(captureErr ? errPipe[1] : null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (captureErr) {
        close(errPipe[1]);
        char buffer[4096];
        for (ssize_t got; (got = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
            child.Err.append(buffer, static_cast<size_t>(got));
        }
        close(errPipe[0]);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        std::perror("fork/wait4");
        return child;
    }
    child.WallMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    child.CpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    child.PeakKb = usage.ru_maxrss;
    child.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

// Bytes in a trace: every hexadecimal pair on a "PC>" or "<DEV" line.
size_t TracedBytes(const std::string& trace) {
    size_t bytes = 0;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) {
            end = trace.size();
        }
        const std::string line = trace.substr(at, end - at);
        for (const char* direction : {"PC> ", "<DEV "}) {
            if (const size_t d = line.find(direction); d != std::string::npos) {
                const std::string hex = line.substr(d + std::char_traits<char>::length(direction));
                bytes += (hex.size() + 1) / 3;
            }
        }
        at = end + 1;
    }
    return bytes;
}

// The time stamp of a trace's last line ("   1.604213 -- close"), in ms; 0 without one.
double LastTraceMs(const std::string& trace) {
    double last = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        char* end = nullptr;
        const double seconds = std::strtod(line.c_str(), &end);
        if (end != line.c_str()) {
            last = seconds * 1000.0;
        }
    }
    return last;
}

// The Windows program under Wine, in the prefix of a Windows build tree.
struct WineTree {
    std::string Dir;
    std::string Prefix() const { return Dir + "/wine"; }
    std::string Exe() const { return Dir + "/app/read/talvino-read.exe"; }
    std::string Run() const { return std::string(TALVINO_SOURCE_DIR) + "/cmake/wine-run.sh"; }
};

constexpr int kWineCom = 45;         // the prefix's COM port linked to the simulator
constexpr int kWineStartupRuns = 5;  // runs of the version alone, for Wine's start-up

void PrintExeSizes(const WineTree& tree) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Dir + "/app")) {
        if (entry.is_regular_file() && entry.path().extension() == ".exe") {
            std::printf("size of %s: %.0f KiB\n", entry.path().filename().c_str(),
                        static_cast<double>(entry.file_size()) / 1024.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = kDefaultRuns;
    std::optional<WineTree> wine;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wine" && i + 1 < argc) {
            wine = WineTree{argv[++i]};
        } else {
            runs = std::atoi(argv[i]);
        }
    }
    if (runs < 1 || (wine && !std::filesystem::exists(wine->Exe()))) {
        std::fprintf(stderr, "usage: bench_read [runs] [--wine BUILD_WINDOWS_DIR]  (default %d)\n",
                     kDefaultRuns);
        return 2;
    }
    // A private port map, inherited by the simulator and every reader.
    const bench::PrivatePortMap portMap("bench-read");
    if (!portMap.Ready()) {
        return 1;
    }

    int status = 0;
    {
        sim::SimProcess simulator({"--maker-adapter"});
        if (!simulator.Ready()) {
            std::fprintf(stderr, "bench_read: %s\n", simulator.Failure().c_str());
            return 1;
        }
        std::vector<std::string> args = {"--port", std::to_string(simulator.ComNumber())};
        if (wine) {
            gCommand = {wine->Run(), wine->Prefix(), wine->Exe()};
            std::system((wine->Run() + " " + wine->Prefix() + " --start").c_str());
            const std::string link = wine->Prefix() + "/dosdevices/com" + std::to_string(kWineCom);
            std::filesystem::remove(link);
            std::filesystem::create_symlink(simulator.DeviceNode(), link);
            args = {"--port", std::to_string(kWineCom)};
            std::vector<double> startups;
            for (int run = 0; run < kWineStartupRuns; ++run) {
                startups.push_back(RunReader({"--version"}, false).WallMs);
            }
            std::printf("Wine: start-up and end of talvino-read.exe --version: median %.1f ms\n",
                        Median(startups));
            // Under Wine the reading is timed inside the process, by its own trace: from the
            // serial backend's start to the port's close, Wine's start-up and end left out.
            args.push_back("--trace");
        }
        // One traced reading first, not measured: it counts the bytes of a reading.
        std::vector<std::string> traced = args;
        traced.push_back("--trace");
        const Child counted = RunReader(traced, true);
        const size_t bytes = TracedBytes(counted.Err);
        if (counted.ExitStatus != 0 || bytes == 0) {
            std::fprintf(stderr, "bench_read: the traced reading failed (status %d)\n%s",
                         counted.ExitStatus, counted.Err.c_str());
            return 1;
        }
        const double floorMs = kPurgePauseMs + kEndPauseMs + LineMs(bytes);
        std::printf(
            "bench_read: %d talvino-read processes on COM%d (%s), paced at 9600 bit/s "
            "8E1, %zu bytes a reading\n",
            runs, wine ? kWineCom : simulator.ComNumber(), simulator.DeviceNode().c_str(), bytes);

        std::vector<double> wall;
        std::vector<double> cpu;
        long peakKb = 0;
        for (int run = 1; run <= runs; ++run) {
            const Child child = RunReader(args, wine.has_value());
            if (child.ExitStatus != 0) {
                std::fprintf(stderr, "bench_read: reading %d ended with status %d\n", run,
                             child.ExitStatus);
                status = 1;
                break;
            }
            const double readingMs = wine ? LastTraceMs(child.Err) : child.WallMs;
            std::printf("  reading %d: %8.1f ms wall, ratio %.4f, cpu %.2f ms", run, readingMs,
                        readingMs / floorMs, child.CpuMs);
            if (wine) {
                std::printf(" (whole process %.1f ms)", child.WallMs);
            }
            std::printf("\n");
            wall.push_back(readingMs);
            cpu.push_back(child.CpuMs);
            peakKb = std::max(peakKb, child.PeakKb);
        }
        if (status == 0) {
            const double medianWall = Median(wall);
            std::printf("wall per process: median %.1f ms, min %.1f ms, max %.1f ms\n", medianWall,
                        *std::min_element(wall.begin(), wall.end()),
                        *std::max_element(wall.begin(), wall.end()));
            std::printf(
                "floor: %.1f ms (purge pause %.0f + end pause %.0f + line time of %zu "
                "bytes)\n",
                floorMs, kPurgePauseMs, kEndPauseMs, bytes);
            std::printf("ratio wall/floor: %.4f (target <= %.2f)\n", medianWall / floorMs,
                        wine ? kWineTargetRatio : kTargetRatio);
            std::printf("process cpu: median %.2f ms, max %.2f ms (target <= %.0f)\n", Median(cpu),
                        *std::max_element(cpu.begin(), cpu.end()), kTargetCpuMs);
            std::printf("process peak memory: %ld KiB\n", peakKb);
            if (wine) {
                std::printf(
                    "(under Wine: the reading's wall time from the program's own trace, Wine's "
                    "start-up and end left out; cpu and memory are those of the Wine loader's "
                    "process, start-up included, and the cpu target is the Linux program's)\n");
                PrintExeSizes(*wine);
            }
        }
        if (wine) {
            std::filesystem::remove(wine->Prefix() + "/dosdevices/com" + std::to_string(kWineCom));
            std::system((wine->Run() + " " + wine->Prefix() + " --stop").c_str());
        }
    }
    return status;
}
