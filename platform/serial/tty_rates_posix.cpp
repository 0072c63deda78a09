/*
 * Maps a bit rate to its termios B<rate> constant by a linear search of a table of eleven standard
 * rates, from 110 to 115200 bit/s. Any other rate, such as 250000, yields std::nullopt.
 */
#include <array>

#include "platform/serial/tty_rates_posix.h"

namespace platform {

namespace {

// Rates with a constant of their own.
struct StandardRate {
    uint32_t bitsPerSecond;
    speed_t constant;
};
// Each rate appears once, so the search's first match is the only one, and the order of entries
// does not matter.
constexpr std::array<StandardRate, 11> kStandardRates{{{110, B110},
                                                       {300, B300},
                                                       {600, B600},
                                                       {1200, B1200},
                                                       {2400, B2400},
                                                       {4800, B4800},
                                                       {9600, B9600},
                                                       {19200, B19200},
                                                       {38400, B38400},
                                                       {57600, B57600},
                                                       {115200, B115200}}};

}  // namespace

std::optional<speed_t> TtyRateConstant(uint32_t bitsPerSecond) {
    for (const StandardRate& entry : kStandardRates) {
        if (entry.bitsPerSecond == bitsPerSecond) {
            return entry.constant;
        }
    }
    return std::nullopt;
}

}  // namespace platform
