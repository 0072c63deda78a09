/*
 * Provides the clock on Windows. Pauses and tick counts come straight from the system, and the
 * local time is formatted by hand, with its offset from UTC computed for this instant.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/clock/clock.h"

namespace platform {
namespace {

class Win32Clock final : public Clock {
  public:
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
    uint32_t GetTickCount() override { return ::GetTickCount(); }
};

}  // namespace

Clock& RealClock() {
    static Win32Clock clock;
    return clock;
}

std::string LocalTimeNow() {
    constexpr int64_t kTicksPerMinute = 600000000;  // FILETIME counts 100 ns ticks
    constexpr int64_t kMinutesPerHour = 60;
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    ::GetSystemTime(&utc);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    // The offset in force now: local time less UTC, both at this instant.
    FILETIME utcTicks{};
    FILETIME localTicks{};
    ::SystemTimeToFileTime(&utc, &utcTicks);
    ::SystemTimeToFileTime(&local, &localTicks);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                    t.dwLowDateTime);
    };
    // Example: a local time one hour ahead of UTC differs by 36,000,000,000 ticks. That is 60
    // minutes, which prints as +01:00. The division truncates, so seconds of difference are
    // dropped.
    const int64_t offset = (ticks(localTicks) - ticks(utcTicks)) / kTicksPerMinute;
    // The sign is printed on its own, and the hours and minutes come from the absolute value: -330
    // minutes gives -05:30.
    const int64_t magnitude = std::llabs(offset);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02lld:%02lld",
                  unsigned{local.wYear}, unsigned{local.wMonth}, unsigned{local.wDay},
                  unsigned{local.wHour}, unsigned{local.wMinute}, unsigned{local.wSecond},
                  offset < 0 ? '-' : '+', static_cast<long long>(magnitude / kMinutesPerHour),
                  static_cast<long long>(magnitude % kMinutesPerHour));
    return text;
}

}  // namespace platform
