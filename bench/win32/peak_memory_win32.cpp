#include "bench/app/program_figures.h"

// The Win32 API after the project's headers.
#include <windows.h>

// Process memory figures, after <windows.h>.
#include <psapi.h>

namespace bench {

namespace {

constexpr SIZE_T kBytesPerKb = 1024;

}  // namespace

// The system's peak working set of the process.
long PeakKb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long>(counters.PeakWorkingSetSize / kBytesPerKb);
}

}  // namespace bench
