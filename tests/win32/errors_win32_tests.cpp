#include <gtest/gtest.h>

#include "platform/errors/win_error.h"

namespace {

// What a transfer or a purge on the handle of a removed USB serial port fails with lets the port
// go; what a port that is still there can fail with keeps it.
TEST(IsDeviceGone, TheErrorsOfARemovedPortSayTheDeviceHasGone) {
    using namespace platform;
    const struct {
        const char* Cause;
        WinError Code;
        bool Gone;
    } cases[] = {
        {"device not connected", 1167, true},
        {"invalid device state (bad command)", 22, true},
        {"delete pending (access denied)", 5, true},
        {"no such device (file not found)", 2, true},
        {"no such device", 433, true},
        {"device no longer available", 55, true},
        {"device removed", 1617, true},
        {"success", 0, false},
        {"invalid handle", 6, false},
        {"general failure", 31, false},
        {"invalid parameter", 87, false},
        {"transfer aborted", 995, false},
        {"I/O device error", 1117, false},
        {"time-out", 1460, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDeviceGone(c.Code), c.Gone) << c.Cause << " (" << c.Code << ")";
    }
}

}  // namespace
