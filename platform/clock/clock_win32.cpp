#include <windows.h>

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

}  // namespace platform
