#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/talvino_device.h"

namespace sim {

// What the simulator was asked to do on its command line.
struct SimOptions {
    std::string DevicePath;  // empty: serve on a new pseudo-terminal
    bool MakerAdapter = false;
    std::optional<int> ComNumber;  // none: the first number the port map does not use
    TalvinoConfig Config;
    TalvinoFaults Faults;
    bool Pacing = true;
    bool Trace = false;
    size_t Noise = 0;                // junk bytes waiting for the PC before anything else
    std::optional<size_t> LateByte;  // this byte the device sends (from 0) is held back ...
    size_t LateMs = 1000;            // ... this many ms more than the line needs for it
    std::string NextDevicePath;      // the device switched on next; empty: the same again
    bool Help = false;
};

// Parses the arguments after the program name. Returns the options, or nullopt with a one-line
// message in error.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);

// The device a --next-device file describes: its identity and faults, written as on the command
// line (blanks and line breaks between words); nullopt with a one-line message in error when the
// text holds anything else.
std::optional<SimOptions> ParseNextDevice(const std::string& text, std::string& error);

// The --help text.
const char* SimUsage();

}  // namespace sim
