#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/util/fd_posix.h"

namespace sim {

// The line the device talks on: the master of a pseudo-terminal, with our own slave descriptor
// kept open so that the master never reads EIO between two clients, or a serial device.
struct Line {
    platform::UniqueFd Fd;
    platform::UniqueFd Slave;  // pseudo-terminal only
    std::string DeviceNode;    // what a client opens
    bool IsPty = false;
};

// A new pseudo-terminal, raw on both sides, its master not blocking; or nothing, with the
// failed call and its reason in error.
std::optional<Line> OpenPty(std::string& error);

// The serial device at path, raw 8E1 at the device's power-on rate; or nothing, with the failed
// call and its reason in error.
std::optional<Line> OpenDevice(const std::string& path, std::string& error);

// Moves a serial device to another rate once what it sent has left; false when the rate has no
// constant of its own or the tty refuses it. A pseudo-terminal has no rate: nothing to do.
bool SetLineRate(Line& line, uint32_t bitsPerSecond);

// True once the client has taken every byte sent to it (a serial device: once they have left).
bool ClientHasTakenAll(Line& line);

// "call: reason" for the errno of a failed call.
std::string ErrnoText(const char* call);

}  // namespace sim
