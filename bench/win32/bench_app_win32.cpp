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

#include "app/startup.h"
#include "bench/app/program_figures.h"
#include "bench/link/bench_support.h"
#include "platform/unicode/utf16.h"
#include "tests/support/toolkit/toolkit_testing.h"
#include "tests/win32/adapter_port.h"

// The Win32 API after the project's headers: it defines macros of the toolkit's names.
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kStartRuns = 7;             // program starts measured
constexpr double kTargetStartMs = 150.0;  // process start to the window shown
constexpr double kTargetPeakMb = 40.0;    // peak memory after a reading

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
    const test_support::AdapterPort adapter(com);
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
                std::atof(out.c_str()) / 1024.0, out.c_str(), kTargetPeakMb);

    platform::seams::EnsureApplication();
    MeasureReadings();
    platform::Application().Finalize();
    fs::remove_all(appData);
    return 0;
}
