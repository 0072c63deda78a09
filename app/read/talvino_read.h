#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diagnosis/machine.h"
#include "platform/clock/clock.h"
#include "platform/portmap/port_map.h"
#include "platform/serial/serial_port.h"

// talvino-read: one reading of a Talvino device without a window, or device after device, for
// benches, production, remote shells and scripts. The reading runs on the window's own reading
// sequence.

// How the program names itself in its messages.
inline constexpr const char* kProgramName = "talvino-read";

// Exit status of talvino-read.
inline constexpr int kExitRead = 0;             // the device was read
inline constexpr int kExitUnexpected = 1;       // an internal failure the program did not foresee
inline constexpr int kExitUsage = 2;            // the command line was not understood
inline constexpr int kExitNoPort = 3;           // no serial port, or the one named is not there
inline constexpr int kExitNoAnswer = 4;         // no device answered within the time-out
inline constexpr int kExitWrongDevice = 5;      // the device is not a Talvino
inline constexpr int kExitTransferError = 6;    // the device stopped answering during the reading
inline constexpr int kExitPortUnavailable = 7;  // the port exists but cannot be opened

// What the program works with. Tests give their own streams, port map and settings file.
struct ReadEnvironment {
    std::ostream& Out;
    std::ostream& Err;
    platform::PortMap& Ports;
    platform::Clock& Clock;
    // The serial backend over the port map the program settles on: Ports itself, or Ports with
    // a device given by its path added under a free COM number.
    std::function<std::unique_ptr<platform::SerialBackend>(platform::PortMap&)> SerialOver;
    // The settings file that holds the language; read only. Empty or missing: French.
    std::string SettingsPath;
    // What the machine says about a port that cannot be reached: who holds a busy port, whether
    // an adapter is present without a port, and the whole checklist of --diagnose. Tests give
    // made-up machines.
    std::function<std::string(const std::string& portName, const std::optional<std::string>& node)>
        DescribeBusyPort = diagnosis::DescribeBusyPort;
    std::function<std::optional<std::string>()> NoPortHint = diagnosis::NoPortHintHere;
    std::function<diagnosis::Checklist(const diagnosis::PortsOutcome&)> DiagnoseMachine =
        diagnosis::DiagnoseThisMachine;
    // Under --watch an interrupt (Ctrl-C) asks the watch to stop instead of ending the program:
    // CatchInterrupts sets that up as the watch starts, StopRequested says whether one came.
    std::function<void()> CatchInterrupts = [] {};
    std::function<bool()> StopRequested = [] { return false; };
};

// Runs talvino-read with the arguments after the program name; gives the exit status.
int RunTalvinoRead(const std::vector<std::string>& args, ReadEnvironment& env);

// The program on this machine: standard streams, the machine's ports and clock, the user's
// settings file.
int TalvinoReadMain(int argc, char** argv);
