#include "link/Com_w38_v1_2.h"
#include "platform/console/console.h"

// Kept apart from the link itself so that tests, which always pass their own platform, do not
// pull in the machine's serial ports.
LinkPlatform LinkPlatform::Real() {
    return {platform::RealSerialBackend(), platform::RealClock(), platform::ConsoleKeyPressed};
}
