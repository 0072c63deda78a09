#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/read/talvino_read.h"
#include "platform/portmap/port_map.h"
#include "reading/reading_sequence.h"

// What talvino-read prints: the port list, and the end of a reading in words or as JSON.
namespace read_tool {

// How a reading ended, for the exit status and the JSON object.
struct Ending {
    int Status = kExitRead;
    const char* Outcome = "read";
    std::string Reason;  // empty when the device was read
};

// The texts of error boxes hold line breaks ("\n\n\r"); on a terminal they become one line.
std::string OneLine(const std::string& text);

// "COM7", or "COM7 (/dev/pts/3)" when the node is known.
std::string PortName(int32_t comNumber, const std::optional<std::string>& node);

// Each port of the list so named, in the list's order.
std::vector<std::string> PortNames(const std::vector<platform::PortInfo>& ports);

// Whether the port is one of the maker's adapter, as the port search tells it.
bool IsMakerAdapter(const platform::PortInfo& port);

// The ports as a table, or as one JSON object.
void PrintPorts(const std::vector<platform::PortInfo>& ports, bool json, std::ostream& out);

// The JSON object of one reading: port, node, typeCode, the four values, outcome, exitStatus
// and, on failure, reason. typeCode holds the bytes the device sent, each a character.
std::string JsonResult(const Ending& ending, const std::string& port,
                       const std::optional<std::string>& node, const std::string& typeCode,
                       const ReadingResult& result);

}  // namespace read_tool
