#include <cerrno>
#include <ctime>

#include "platform/clock/clock.h"

namespace platform {
namespace {

class PosixClock final : public Clock {
  public:
    void Sleep(uint32_t ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // A signal must not shorten the pause: sleep again for what is left.
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
    uint32_t GetTickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000U +
                                     static_cast<uint64_t>(now.tv_nsec) / 1000000U);
    }
};

}  // namespace

Clock& RealClock() {
    static PosixClock clock;
    return clock;
}

std::string LocalTimeNow() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // The offset comes as +0100; ISO 8601 writes it +01:00 beside a time with colons.
    std::string stamp(text);
    stamp.insert(stamp.size() - 2, 1, ':');
    return stamp;
}

}  // namespace platform
