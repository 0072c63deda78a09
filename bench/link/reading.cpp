/*
 * Runs the link's reading steps one after another on a single link and turns each step's
 * LinkResult into a line of text.
 */
#include "bench/link/reading.h"

#include "link/link_result_text.h"

namespace {

// Connect takes this in seconds.
constexpr int32_t kConnectSeconds = 1;  // the deadline the main window gives Connect (s)

// The value is shown only when the step returned 0 and a value was given, as in "device type: W38
// (LinkResult …)". Otherwise only the code is shown, and connect and disconnect always show only
// the code.
std::string Line(const std::string& what, const std::string& value, LinkResult result) {
    const std::string code = "LinkResult " + LinkResultText(result);
    return what + ": " + (result == 0 && !value.empty() ? value + " (" + code + ")" : code);
}

}  // namespace

ReadingResults RunReading(CW38& link, int32_t comNumber) {
    ReadingResults r;
    // The port number must be set before Connect, which opens that COM number.
    link.SetPortNumber(comNumber);
    r.Connect = link.Connect(kConnectSeconds);
    r.Type = link.CheckDeviceType();
    r.Serial = link.ReadSerialNumber(r.SerialNumber);
    r.Circuit = link.ReadCircuitVersion(r.CircuitVersion);
    r.Software = link.ReadSoftwareVersion(r.SoftwareMajor, r.SoftwareMinor);
    r.Disconnect = link.Disconnect();
    return r;
}

std::vector<std::string> ReadingLines(const ReadingResults& r) {
    return {
        Line("connect", "", r.Connect),
        Line("device type", "W38", r.Type),
        Line("serial number", std::to_string(r.SerialNumber), r.Serial),
        Line("circuit version", std::to_string(r.CircuitVersion), r.Circuit),
        Line("software version",
             std::to_string(r.SoftwareMajor) + "." + std::to_string(r.SoftwareMinor), r.Software),
        Line("disconnect", "", r.Disconnect),
    };
}
