#pragma once

#include <optional>
#include <string>

#include "diagnosis/checklist.h"

// The checklist on this machine, as far as its system lets us see: each system gathers its own
// facts (machine_linux.cpp, machine_win32.cpp).
namespace diagnosis {

// Checks 1 to 5, with the device check left as not tried. On Windows: the ports of the
// serial-port key, whether the maker's adapter is among them, and whether the chosen port can
// be opened now.
Checklist DiagnoseThisMachine(const PortsOutcome& ports);
// BusyLine for a port of this machine, naming its holders where the system shows them.
std::string DescribeBusyPort(const std::string& portName, const std::optional<std::string>& node);
// NoPortHint for this machine.
std::optional<std::string> NoPortHintHere();

}  // namespace diagnosis
