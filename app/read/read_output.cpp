/*
 * Text and JSON shapes of talvino-read's output: port names as "COMn (node)", a one-line form of
 * multi-line text, the port list as a table or JSON, and a reading's result as one JSON object.
 * The functions do not depend on one another's state; each builds a string or writes to the stream
 * it is given.
 */
#include "app/read/read_output.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "platform/json/json.h"
#include "platform/portname/port_name.h"
#include "reading/port_search.h"

namespace read_tool {
namespace {

// An absent value becomes JSON null; a present one goes through std::to_string, so T has to be an
// arithmetic type.
template <typename T>
std::string JsonNumber(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

}  // namespace

// Each run of line breaks becomes at most one space, with none at the start, at the end, or beside
// a space already there: "a\r\nb" gives "a b", "a \nb" gives "a b", and "\nx\n" gives "x".
std::string OneLine(const std::string& text) {
    std::string line;
    bool pendingBlank = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            pendingBlank = !line.empty();
            continue;
        }
        // pendingBlank is set only when line already holds a character, so line.back() always has
        // one to read.
        if (pendingBlank && c != ' ' && line.back() != ' ') {
            line += ' ';
        }
        pendingBlank = false;
        line += c;
    }
    return line;
}

// Without a node the name is just "COM7"; with one it becomes "COM7 (/dev/ttyUSB0)".
std::string PortName(int32_t comNumber, const std::optional<std::string>& node) {
    std::string name = platform::ComName(comNumber);
    if (node) {
        name += " (" + *node + ")";
    }
    return name;
}

std::vector<std::string> PortNames(const std::vector<platform::PortInfo>& ports) {
    std::vector<std::string> names;
    for (const platform::PortInfo& port : ports) {
        names.push_back(PortName(port.comNumber, port.deviceNode));
    }
    return names;
}

bool IsMakerAdapter(const platform::PortInfo& port) {
    return port.valueName.find(kMakerDriverWord) != std::string::npos;
}

void PrintPorts(const std::vector<platform::PortInfo>& ports, bool json, std::ostream& out) {
    using platform::JsonString;
    if (json) {
        out << "{\"ports\": [";
        for (size_t i = 0; i < ports.size(); ++i) {
            const platform::PortInfo& port = ports[i];
            out << (i > 0 ? ", " : "") << "{\"com\": " << port.comNumber
                << ", \"name\": " << JsonString(port.data)
                << ", \"node\": " << JsonString(port.deviceNode)
                << ", \"driver\": " << JsonString(port.driver)
                << ", \"makerAdapter\": " << (IsMakerAdapter(port) ? "true" : "false") << "}";
        }
        out << "]}\n";
        return;
    }
    // The widths start at the header lengths ("NODE" 4, "DRIVER" 6) and grow to the longest value,
    // so headers and rows line up; the port column stays a fixed 8.
    size_t nodeWidth = 4;
    size_t driverWidth = 6;
    for (const platform::PortInfo& port : ports) {
        nodeWidth = std::max(nodeWidth, port.deviceNode.size());
        driverWidth = std::max(driverWidth, port.driver.size());
    }
    out << std::left << std::setw(8) << "PORT"
        << "  " << std::setw(static_cast<int>(nodeWidth)) << "NODE"
        << "  " << std::setw(static_cast<int>(driverWidth)) << "DRIVER"
        << "  MAKER'S ADAPTER\n";
    for (const platform::PortInfo& port : ports) {
        out << std::setw(8) << platform::ComName(port.comNumber) << "  "
            << std::setw(static_cast<int>(nodeWidth)) << port.deviceNode << "  "
            << std::setw(static_cast<int>(driverWidth)) << port.driver << "  "
            << (IsMakerAdapter(port) ? "yes" : "no") << "\n";
    }
    // std::left stays on the stream after this call, so it is put back to std::right, the stream's
    // default, for whatever the caller writes next.
    out << std::right;
}

std::string JsonResult(const Ending& ending, const std::string& port,
                       const std::optional<std::string>& node, const std::string& typeCode,
                       const ReadingResult& result) {
    using platform::JsonString;
    std::ostringstream json;
    // An empty port and an absent node become null. The reason key is written only when the ending
    // has one, so an ending with no reason has no "reason" key.
    json << "{\"port\": " << (port.empty() ? "null" : JsonString(port))
         << ", \"node\": " << (node ? JsonString(*node) : "null")
         << ", \"typeCode\": " << (typeCode.empty() ? "null" : JsonString(typeCode, true))
         << ", \"serialNumber\": " << JsonNumber(result.SerialNumber)
         << ", \"circuitVersion\": " << JsonNumber(result.CircuitVersion)
         << ", \"softwareMajor\": " << JsonNumber(result.SoftwareMajor)
         << ", \"softwareMinor\": " << JsonNumber(result.SoftwareMinor)
         << ", \"outcome\": " << JsonString(ending.Outcome)
         << ", \"exitStatus\": " << ending.Status;
    if (!ending.Reason.empty()) {
        json << ", \"reason\": " << JsonString(ending.Reason);
    }
    json << "}\n";
    return json.str();
}

}  // namespace read_tool
