/*
 * Shared by the benchmark parent and its children: a clock stamp, two child bodies that run the
 * whole program with a loop timer acting as the user, and a loop that times readings through one
 * window. Each child arms its timer before RunProgram, so the timer runs on the program's own loop
 * and drives the window from there. Each child prints one line on stdout for the parent to parse.
 * MeasureReadings treats the first beep after a click as the end of that reading.
 */
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/startup.h"
#include "bench/app/program_figures.h"
#include "bench/link/bench_support.h"
#include "forms/DlgLectureInformation.h"
#include "platform/clock/clock.h"
#include "platform/serial/serial_port.h"
#include "tests/support/toolkit/toolkit_testing.h"

namespace bench {

namespace {

constexpr int kReadingRuns = 5;        // readings measured
constexpr double kTargetRatio = 1.03;  // reading wall time against its floor
// ReadingChild measures this from before RunProgram, so start-up counts toward it; MeasureReadings
// uses it as the limit of each loop run.
constexpr int kGiveUpMs = 30000;       // a reading not over by then has hung
constexpr int kUserPollMs = 20;        // how often the simulated user looks at the window

}  // namespace

// The parent prints this with three decimals as the child's argument; the child takes it off its
// own NowMs, so the figure includes the process launch.
double NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

int StartChild(double parentStampMs) {
    StartupEnvironment environment;
    platform::Application().Initialize(0, nullptr);
    // If the window is not visible on the loop's first turn, nothing is printed, and the parent
    // gets an empty line and records no figure for that run.
    const platform::seams::LoopTimer shown(0, platform::seams::LoopTimer::Once, [&] {
        if (DlgLectureInformation != nullptr && DlgLectureInformation->Visible()) {
            std::printf("%.3f\n", NowMs() - parentStampMs);
            std::fflush(stdout);
        }
        // Quitting ends RunProgram, so the child exits right after its one figure.
        DlgLectureInformation->ButtonQuitter.Click();
    });
    RunProgram(environment);
    platform::Application().Finalize();
    return 0;
}

int ReadingChild() {
    StartupEnvironment environment;
    // Every message box is answered with OK, so an error box cannot hold up the unattended run.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::mrOk; });
    platform::Application().Initialize(0, nullptr);
    bool clicked = false;
    const double start = NowMs();
    // Nothing happens until the window is visible. The read button is clicked once, on the first
    // poll where it is enabled. After that, the window is closed when the reading's outcome is
    // Done, or once the give-up time has passed whether or not it read.
    const platform::seams::LoopTimer user(kUserPollMs, platform::seams::LoopTimer::Repeatedly, [&] {
        TDlgLectureInformation* w = DlgLectureInformation;
        if (w == nullptr || !w->Visible()) {
            return;
        }
        if (!clicked && w->ButtonLectureInfo.Enabled()) {
            w->ButtonLectureInfo.Click();
            clicked = true;
        } else if ((clicked && w->Reading->Result().Outcome == ReadingOutcome::Done) ||
                   NowMs() - start > kGiveUpMs) {
            w->ButtonQuitter.Click();
        }
    });
    RunProgram(environment);
    // PeakKb is read after the forms are gone, for example "35120 read"; the parent's atof keeps
    // only the number.
    std::printf("%ld %s\n", PeakKb(), clicked ? "read" : "no-reading");
    std::fflush(stdout);
    platform::Application().Finalize();
    return 0;
}

void MeasureReadings() {
    // Counting the bytes of each run gives the line time that the floor needs.
    bench::CountingSerialBackend counting(platform::RealSerialBackend());
    TDlgLectureInformation window(nullptr, LinkPlatform{counting, platform::RealClock(), {}},
                                  platform::RealRegistry());
    window.Show();
    double doneAt = 0;
    platform::seams::EventLoop loop;
    // The beep stamps the end and stops the loop; if doneAt is still 0 afterwards, Run returned on
    // its time limit.
    platform::SetBeepHook([&](unsigned) {
        doneAt = NowMs();
        loop.Quit();
    });
    std::vector<double> wall;
    std::vector<double> floor;
    for (int run = 1; run <= kReadingRuns; ++run) {
        // Counters and stamp are reset each run, so the bytes are those of this reading alone.
        counting.Written = 0;
        counting.Received = 0;
        doneAt = 0;
        const double clickAt = NowMs();
        window.ButtonLectureInfo.Click();
        loop.Run(kGiveUpMs);
        if (doneAt == 0) {
            std::printf("  reading %d: not over after %d ms\n", run, kGiveUpMs);
            break;
        }
        const size_t bytes = counting.Written + counting.Received;
        const double lineMs = LineMs(bytes);
        // The floor is 300 + 1000 + 500 + 1500 = 3300 ms plus the line time of these bytes.
        const double floorMs = ReadingFloorMs(bytes);
        wall.push_back(doneAt - clickAt);
        floor.push_back(floorMs);
        std::printf(
            "  reading %d: %8.1f ms wall, floor %7.1f ms (%zu bytes, line %.1f ms), ratio %.4f\n",
            run, wall.back(), floorMs, bytes, lineMs, wall.back() / floorMs);
    }
    // The hook captures the local loop by reference, so it is cleared before the loop and window
    // go away.
    platform::SetBeepHook(nullptr);
    if (!wall.empty()) {
        std::printf(
            "reading wall time: median %.1f ms, floor %.1f ms, ratio %.4f (target <= %.2f)\n",
            Median(wall), Median(floor), Median(wall) / Median(floor), kTargetRatio);
    }
}

}  // namespace bench
