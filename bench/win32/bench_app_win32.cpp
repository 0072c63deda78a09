// Figures of the whole window program on Win32 (run under Wine beside the Linux bench_app): time
// from process start to the main window shown, peak memory after a reading, and the wall time of
// a reading from the click to WM_READ_DONE against the paced talvino-sim, beside its floor. The
// simulator's COM port comes from with-sim-ports.sh (TALVINO_TEST_COM, paced when
// TALVINO_SIM_PACED=1). Prints figures and targets; never passes or fails on them.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "bench/link/BenchSupport.h"
#include "forms/DlgLectureInformation.h"
#include "platform/clock/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/toolkit/ToolkitTesting.h"
#include "platform/unicode/Utf16.h"

// The Win32 API after the project's headers: it defines macros of the toolkit's names.
#include <windows.h>

// Process memory figures, after <windows.h>.
#include <psapi.h>

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kStartRuns = 7;             // program starts measured
constexpr int kReadingRuns = 5;           // readings measured
constexpr double kTargetStartMs = 150.0;  // process start to the window shown
constexpr double kTargetPeakMb = 40.0;    // peak memory after a reading
constexpr double kTargetRatio = 1.03;     // reading wall time against its floor
constexpr unsigned kGiveUpMs = 30000;     // a reading not over by then has hung
constexpr unsigned kUserPollMs = 20;      // how often the simulated user looks at the window
constexpr double kBytesPerMb = 1024.0 * 1024.0;

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kAdapterValue = L"\\Device\\Silabser0";  // the maker's adapter driver

// Milliseconds on the system's performance counter, the same for every process.
double NowMs() {
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double PeakMb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / kBytesPerMb;
}

// The maker's adapter on COM<com> in the system's serial-port key while the object lives.
class AdapterPort {
  public:
    explicit AdapterPort(int com) {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_SET_VALUE, nullptr, &key_, nullptr);
        const std::wstring port = L"COM" + std::to_wstring(com);
        ::RegSetValueExW(key_, kAdapterValue, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(port.c_str()),
                         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }
    ~AdapterPort() {
        ::RegDeleteValueW(key_, kAdapterValue);
        ::RegCloseKey(key_);
    }
    AdapterPort(const AdapterPort&) = delete;
    AdapterPort& operator=(const AdapterPort&) = delete;

  private:
    HKEY key_ = nullptr;
};

// Runs this program again with the arguments and returns the first line it printed.
std::string RunChild(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return {};
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    std::string out;
    char buffer[256];
    DWORD n = 0;
    while (started && ::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        out.append(buffer, n);
    }
    ::CloseHandle(readEnd);
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    return out.substr(0, out.find('\n'));
}

// Child: the program on this machine's platform; prints the ms from the parent's stamp to the
// first turn of the message loop after the main window was shown, then closes it.
int StartChild(double parentStampMs) {
    StartupEnvironment environment;
    platform::Application().Initialize(0, nullptr);
    const platform::seams::LoopTimer shown(0, platform::seams::LoopTimer::Once, [&] {
        if (DlgLectureInformation != nullptr && DlgLectureInformation->Visible()) {
            std::printf("%.3f\n", NowMs() - parentStampMs);
            std::fflush(stdout);
        }
        DlgLectureInformation->ButtonQuitter.Click();
    });
    RunProgram(environment);
    platform::Application().Finalize();
    return 0;
}

// Child: the whole program reads the simulated device once (the read button pressed as soon
// as it is usable), closes, and prints its peak memory in MB.
int ReadingChild() {
    StartupEnvironment environment;
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::mrOk; });
    platform::Application().Initialize(0, nullptr);
    bool clicked = false;
    const double start = NowMs();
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
    std::printf("%.1f %s\n", PeakMb(), clicked ? "read" : "no-reading");
    std::fflush(stdout);
    platform::Application().Finalize();
    return 0;
}

// Readings through the window on the real message loop, from the click to the handling of
// WM_READ_DONE (its first act is the success beep).
void MeasureReadings() {
    bench::CountingSerialBackend counting(platform::RealSerialBackend());
    TDlgLectureInformation window(nullptr, LinkPlatform{counting, platform::RealClock(), {}},
                                  platform::RealRegistry());
    window.Show();
    double doneAt = 0;
    platform::seams::EventLoop loop;
    platform::SetBeepHook([&](unsigned) {
        doneAt = NowMs();
        loop.Quit();
    });
    std::vector<double> wall;
    std::vector<double> floor;
    for (int run = 1; run <= kReadingRuns; ++run) {
        counting.Written = 0;
        counting.Received = 0;
        doneAt = 0;
        const double clickAt = NowMs();
        window.ButtonLectureInfo.Click();
        loop.Run(kGiveUpMs);
        if (doneAt == 0) {
            std::printf("  reading %d: not over after %u ms\n", run, kGiveUpMs);
            break;
        }
        const size_t bytes = counting.Written + counting.Received;
        wall.push_back(doneAt - clickAt);
        floor.push_back(ReadingFloorMs(bytes));
        std::printf(
            "  reading %d: %8.1f ms wall, floor %7.1f ms (%zu bytes, line %.1f ms), ratio %.4f\n",
            run, wall.back(), floor.back(), bytes, LineMs(bytes), wall.back() / floor.back());
    }
    platform::SetBeepHook(nullptr);
    if (!wall.empty()) {
        std::printf(
            "reading wall time: median %.1f ms, floor %.1f ms, ratio %.4f (target <= %.2f)\n",
            Median(wall), Median(floor), Median(wall) / Median(floor), kTargetRatio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--start-child") {
        return StartChild(std::atof(argv[2]));
    }
    if (argc == 2 && std::string(argv[1]) == "--reading-child") {
        return ReadingChild();
    }
    const char* comText = std::getenv("TALVINO_TEST_COM");
    const int com = comText != nullptr ? std::atoi(comText) : 0;
    if (com == 0) {
        std::printf("bench_app_win32: run it through with-sim-ports.sh (TALVINO_TEST_COM)\n");
        return 1;
    }
    // A private settings folder; the simulator registered as the maker's adapter.
    const fs::path appData = fs::temp_directory_path() / "bench-app-win32";
    fs::create_directories(appData);
    ::SetEnvironmentVariableW(L"APPDATA", appData.wstring().c_str());
    const AdapterPort adapter(com);
    std::printf("bench_app_win32: Win32 backend, private settings folder, COM%d\n", com);

    std::vector<double> starts;
    for (int run = 0; run < kStartRuns; ++run) {
        wchar_t stamp[32];
        std::swprintf(stamp, 32, L"%.3f", NowMs());
        const std::string out = RunChild(L"--start-child " + std::wstring(stamp));
        if (!out.empty()) {
            starts.push_back(std::atof(out.c_str()));
        }
    }
    if (!starts.empty()) {
        std::printf(
            "start to window shown: median %.1f ms over %zu runs (min %.1f, max %.1f; "
            "target <= %.0f)\n",
            Median(starts), starts.size(), *std::min_element(starts.begin(), starts.end()),
            *std::max_element(starts.begin(), starts.end()), kTargetStartMs);
    }

    const std::string out = RunChild(L"--reading-child");
    std::printf("peak memory of the program after a reading: %.1f MB (%s; target <= %.0f)\n",
                std::atof(out.c_str()), out.c_str(), kTargetPeakMb);

    platform::seams::EnsureApplication();
    MeasureReadings();
    platform::Application().Finalize();
    fs::remove_all(appData);
    return 0;
}
